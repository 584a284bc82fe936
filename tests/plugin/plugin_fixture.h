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
    void TearDown() override {
        LibExit();
        PQfinish(host);
    }
    void sessionRow(const std::string& name, const std::string& value, int order, bool nullValue = false) {
        const char* values[] = {name.c_str(), nullValue ? nullptr : value.c_str(), nullptr};
        const std::string n = std::to_string(order);
        values[2] = n.c_str();
        PGresult* r =
            PQexecParams(host, "insert into korva.korva_session (name, c_value, n_value) values ($1, $2, $3)",
                         3, nullptr, values, nullptr, nullptr, 0);
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    std::string hostScalar(const char* sql) {
        PGresult* r = PQexec(host, sql);
        std::string v = PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return v;
    }
    korva::db::Database& database() { return korva::DataModule_Library->Database1; }

    korva::test::TestPlant plant;
    PGconn* host = plant.connect();
    korva::DialogRecorder dialogs;
};
