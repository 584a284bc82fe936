#pragma once

#include "platform/db/database.h"
#include "test_plant.h"

#include <gtest/gtest.h>

namespace korva::test {

// A cloned plant whose connection the library's "Data_Base" adopts, as the suite's host hands it over.
class BancoAdotado : public ::testing::Test {
protected:
    void SetUp() override { db.adoptHandle(handle.get()); }
    void TearDown() override { db.detachHandle(); }
    TestPlant plant;
    pq::Conn handle = plant.connect();
    db::Database db{QStringLiteral("Data_Base")};
};

} // namespace korva::test
