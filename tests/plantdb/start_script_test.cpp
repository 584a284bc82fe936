// plantdb/start builds a ready plant from nothing (as root here: the server runs as postgres), is
// idempotent, and the seed loads into fresh clusters every time.
#include "comandos.h"
#include "platform/db/pq_handles.h"
#include "plugin/versao_esquema.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace pq = korva::pq;
using korva::test::aspas;
using korva::test::roda;
using korva::test::Saida;
using korva::test::ultimaLinha;

namespace {

std::string consulta(const std::string& conninfo, const std::string& sql) {
    const pq::Conn c(PQconnectdb(conninfo.c_str()));
    std::string out = "(" + std::string(PQerrorMessage(c.get())) + ")";
    if (PQstatus(c.get()) == CONNECTION_OK) {
        const pq::Result r = pq::exec(c.get(), sql.c_str());
        out = PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0
                  ? PQgetvalue(r.get(), 0, 0)
                  : "(" + std::string(PQresultErrorMessage(r.get())) + ")";
    }
    return out;
}

// A copy of plantdb/ alone, as a clean checkout has it, in a folder the postgres user can reach.
class ScriptPartida : public ::testing::Test {
protected:
    void SetUp() override {
        char modelo[] = "/tmp/korva-plantdb-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        raiz = modelo;
        fs::permissions(raiz, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        fs::copy(KORVA_PLANTDB_DIR, raiz / "plantdb", fs::copy_options::recursive);
    }
    void TearDown() override {
        for (const auto& pasta : {"a", kFundaComBranco})
            roda(aspas(raiz / "plantdb/stop") + " " + aspas(raiz / pasta));
        fs::remove_all(raiz);
    }
    Saida start(const char* pasta) { return roda(aspas(raiz / "plantdb/start") + " " + aspas(raiz / pasta)); }
    // A project folder with a blank, deep enough that a socket inside it would pass the 107-byte limit.
    static constexpr const char* kFundaComBranco =
        "Korva Produção/checkout/uma pasta de projeto bem funda/build/testenv/mais um nivel/pg";
    fs::path raiz;
};

} // namespace

TEST_F(ScriptPartida, DoZeroAteProntoEmDoisClustersNovos) {
    ASSERT_GT((raiz / kFundaComBranco / ".s.PGSQL.5432").string().size(), 107u);
    for (const char* pasta : {"a", kFundaComBranco}) {
        SCOPED_TRACE(pasta);
        Saida s = start(pasta);
        ASSERT_EQ(s.codigo, 0) << s.texto;
        std::string conninfo = ultimaLinha(s.texto);
        // The socket lives in a short folder of the server's own, named after the cluster's folder.
        const std::string prefixo = "host='/tmp/korva-pg-";
        ASSERT_EQ(conninfo.substr(0, prefixo.size()), prefixo) << conninfo;
        const std::string sockets = conninfo.substr(6, conninfo.find('\'', 6) - 6);
        EXPECT_EQ(conninfo.substr(6 + sockets.size()), "' port=5432 user=korva dbname=korva");
        EXPECT_EQ(roda("stat -c %U:%a " + sockets).texto, "postgres:700\n");
        EXPECT_EQ(consulta(conninfo, "select count(*) from korva_pcp.linha_producao where ativa = 1"), "4");
        EXPECT_EQ(consulta(conninfo, "select count(*) from korva_pcp.pre_etiqueta"), "140");
        EXPECT_EQ(
            consulta(
                conninfo + " dbname=postgres",
                "select string_agg(datname || ':' || datallowconn || datistemplate, ',' order by datname) "
                "from pg_database where datname like 'korva%'"),
            "korva:truefalse,korva_template:falsetrue");
        EXPECT_EQ(consulta(conninfo, "select pg_has_role('korva', 'korva_user', 'member') and "
                                     "rolcreatedb from pg_roles where rolname = 'korva'"),
                  "t");
        EXPECT_EQ(consulta(conninfo,
                           "select current_setting('listen_addresses') || '|' || current_setting('fsync')"),
                  "|off");
        EXPECT_EQ(roda("stat -c %U " + aspas(raiz / pasta / "data")).texto, "postgres\n");
        // Installed by plantdb/migrate, as a plant is: at the version the library needs.
        EXPECT_EQ(consulta(conninfo, "select max(passo) from korva_versao.passo"),
                  std::to_string(korva::kVersaoEsquemaBanco));
    }
    // Another cluster, another socket folder.
    EXPECT_NE(ultimaLinha(start("a").texto), ultimaLinha(start(kFundaComBranco).texto));
}

TEST_F(ScriptPartida, IdempotenteEReiniciavel) {
    Saida primeiro = start("a");
    ASSERT_EQ(primeiro.codigo, 0) << primeiro.texto;
    std::string conninfo = ultimaLinha(primeiro.texto);
    EXPECT_EQ(consulta(conninfo,
                       "insert into korva_pcp.turno values (9, 'x', '01:00', '02:00') returning id_turno"),
              "9");

    Saida denovo = start("a");
    ASSERT_EQ(denovo.codigo, 0) << denovo.texto;
    EXPECT_EQ(denovo.texto, conninfo + "\n");

    ASSERT_EQ(roda(aspas(raiz / "plantdb/stop") + " " + aspas(raiz / "a")).codigo, 0);
    ASSERT_EQ(roda(aspas(raiz / "plantdb/stop") + " " + aspas(raiz / "a")).codigo, 0);
    EXPECT_NE(consulta(conninfo, "select 1"), "1");

    Saida reinicio = start("a");
    ASSERT_EQ(reinicio.codigo, 0) << reinicio.texto;
    EXPECT_EQ(consulta(conninfo, "select count(*) from korva_pcp.turno where id_turno = 9"), "1");
}

// Adding a step is adding a file: the next start loads the template again with it, as migrate would
// upgrade a plant.
TEST_F(ScriptPartida, UmPassoNovoRecarregaOModelo) {
    const Saida primeiro = start("a");
    ASSERT_EQ(primeiro.codigo, 0) << primeiro.texto;
    const std::string conninfo = ultimaLinha(primeiro.texto);
    const int proximo = korva::kVersaoEsquemaBanco + 1;
    char nome[64];
    std::snprintf(nome, sizeof nome, "steps/%04d_passo_de_teste.sql", proximo);
    std::ofstream(raiz / "plantdb" / nome)
        << "create table korva_pcp.passo_de_teste (id numeric(10) primary key);\n";

    const Saida segundo = start("a");
    ASSERT_EQ(segundo.codigo, 0) << segundo.texto;
    EXPECT_EQ(consulta(conninfo, "select max(passo) from korva_versao.passo"), std::to_string(proximo));
    // The new table is granted to the installation's role like every other, and the demo plant is back.
    EXPECT_EQ(
        consulta(conninfo, "select has_table_privilege('korva_user', 'korva_pcp.passo_de_teste', 'INSERT')"),
        "t");
    EXPECT_EQ(consulta(conninfo, "select count(*) from korva_pcp.pre_etiqueta"), "140");
}
