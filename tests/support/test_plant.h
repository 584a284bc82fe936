#pragma once

#include "platform/db/pq_handles.h"

#include <string>
#include <vector>

namespace korva::test {

// A private copy of the seeded plant database (cloned from the template that plantdb/start
// leaves), so tests can change data freely and run in parallel. Dropped on destruction.
class TestPlant {
public:
    TestPlant();
    ~TestPlant();
    TestPlant(const TestPlant&) = delete;
    TestPlant& operator=(const TestPlant&) = delete;

    // libpq connection string of this copy.
    const std::string& conninfo() const { return conninfo_; }
    // A new connection to this copy.
    pq::Conn connect() const;

    // Runs statements on the fixture's own connection; fails the test on error.
    void exec(const std::string& sql);
    // First column of the first row, "" when null or no row; fails the test on error.
    std::string scalar(const std::string& sql);
    // All rows, each a vector of texts (null as "").
    std::vector<std::vector<std::string>> rows(const std::string& sql);

    // Moves the plant's server clock (korva.sysdate()) by this many seconds from the real clock.
    void setClockOffsetSeconds(double seconds);

private:
    std::string name_;
    std::string conninfo_;
    pq::Conn conn_;
};

// Connection string of the run's plant cluster (KORVA_TEST_PG, set by scripts/test), with dbname
// replaced by the given database.
std::string clusterConninfo(const std::string& dbname);

} // namespace korva::test
