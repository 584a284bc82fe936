/*
 * Gives a test a private plant, a host connection to it and a dialog recorder, and creates and
 * destroys the library's objects around the test body. Tests write session rows through host and
 * then call DBSync themselves.
 */
#pragma once

#include "platform/dialog_service.h"
#include "plugin/U_Datamodule_Library.h"
#include "plugin/exports.h"
#include "plugin/library_objects.h"
#include "printers.h"
#include "test_plant.h"

#include <gtest/gtest.h>

// The library as the host sees it: loaded, with the host's connection to a private plant.
class Library : public ::testing::Test {
protected:
    void SetUp() override { korva::criarObjetosBiblioteca(); }
    // LibExit comes first because after DBSync the library's database works on the host's PGconn,
    // which reset closes.
    void TearDown() override {
        LibExit();
        hostConn.reset();
    }
    void sessionRow(const std::string& name, const std::string& value, int order, bool nullValue = false) {
        // A null pointer is how libpq sends SQL NULL. The strings behind these pointers have to
        // live until PQexecParams returns.
        const char* values[] = {name.c_str(), nullValue ? nullptr : value.c_str(), nullptr};
        const std::string n = std::to_string(order);
        values[2] = n.c_str();
        const korva::pq::Result r(
            PQexecParams(host, "insert into korva.korva_session (name, c_value, n_value) values ($1, $2, $3)",
                         3, nullptr, values, nullptr, nullptr, 0));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(r.get());
    }
    std::string hostScalar(const char* sql) {
        const korva::pq::Result r = korva::pq::exec(host, sql);
        return PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
    }
    korva::db::Database& database() { return korva::DataModule_Library->Database1; }

    korva::test::TestPlant plant;
    korva::pq::Conn hostConn = plant.connect();
    PGconn* host = hostConn.get();
    korva::DialogRecorder dialogs;
};
