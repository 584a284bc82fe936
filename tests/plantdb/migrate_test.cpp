// plantdb/migrate on databases of the run's cluster: a plant upgraded from any earlier version equals a
// fresh one, a second run changes nothing, and a database it does not know is refused untouched.
#include "comandos.h"
#include "plugin/versao_esquema.h"
#include "test_plant.h"

#include "platform/db/pq_handles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using korva::test::aspas;
using korva::test::clusterConninfo;
using korva::test::roda;
using korva::test::Saida;
using korva::test::ultimaLinha;

namespace {

const fs::path kPlantdb = KORVA_PLANTDB_DIR;
const char* const kPgBin = "/usr/lib/postgresql/15/bin";

std::string pgBin() {
    const char* b = std::getenv("KORVA_PG_BIN");
    return b && *b ? b : kPgBin;
}

// The shipped steps, as migrate --list prints them: "N name sha256".
std::vector<std::string> passosEnviados() {
    const Saida s = roda(aspas(kPlantdb / "migrate") + " --list");
    EXPECT_EQ(s.codigo, 0) << s.texto;
    std::vector<std::string> linhas;
    std::istringstream in(s.texto);
    for (std::string l; std::getline(in, l);)
        linhas.push_back(l);
    return linhas;
}

// Empty databases of the run's cluster, owned by its plant user (not a superuser), dropped at the end.
class Migracao : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& nome : bancos)
            exec("drop database if exists " + nome + " with (force)");
    }
    std::string novoBanco() {
        static std::atomic<int> n{0};
        const std::string nome = "m_" + std::to_string(getpid()) + "_" + std::to_string(n++);
        exec("drop database if exists " + nome);
        exec("create database " + nome);
        bancos.push_back(nome);
        return clusterConninfo(nome);
    }
    static void exec(const std::string& sql, const std::string& conninfo = clusterConninfo("postgres")) {
        const korva::pq::Conn c(PQconnectdb(conninfo.c_str()));
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        const korva::pq::Result r = korva::pq::exec(c.get(), sql.c_str());
        ASSERT_TRUE(PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            << PQresultErrorMessage(r.get()) << sql;
    }
    static Saida migrate(const std::string& argumentos, const std::string& conninfo,
                         const fs::path& plantdb = kPlantdb) {
        return roda(aspas(plantdb / "migrate") + " " + argumentos + " " + aspas(conninfo));
    }
    // The schema as pg_dump writes it, without the random key of its \restrict lines.
    static std::string esquema(const std::string& conninfo) {
        const Saida s = roda(aspas(pgBin() + "/pg_dump") + " --schema-only -d " + aspas(conninfo));
        EXPECT_EQ(s.codigo, 0) << s.texto;
        std::string semChave;
        std::istringstream in(s.texto);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("\\restrict ", 0) != 0 && l.rfind("\\unrestrict ", 0) != 0) semChave += l + "\n";
        return semChave;
    }
    // The record of the applied steps, with when and by whom.
    static std::string registro(const std::string& conninfo) {
        return roda(aspas(pgBin() + "/psql") + " -X -A -t -d " + aspas(conninfo) +
                    " -c 'select * from korva_versao.passo order by passo'")
            .texto;
    }
    std::vector<std::string> bancos;
};

// Where two dumps part, for the failure message (a whole dump is thousands of lines).
std::string ondeDiferem(const std::string& a, const std::string& b) {
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ha = bool(std::getline(ia, la)), hb = bool(std::getline(ib, lb));
        if (!ha && !hb) return "the same";
        if (!ha || !hb || la != lb) return "line " + std::to_string(n) + ": \"" + la + "\" vs \"" + lb + "\"";
    }
}

} // namespace

// Every earlier version upgraded to this one is the same schema, grants and routines as a fresh install;
// with one step this is step 1 upgraded to itself, and each new step adds a version to start from.
TEST_F(Migracao, CadaVersaoAnteriorAtualizadaIgualAUmaInstalacaoNova) {
    const int ultima = int(passosEnviados().size());
    const std::string novo = novoBanco();
    const Saida vazio = migrate("--status", novo);
    EXPECT_EQ(vazio.codigo, 4) << vazio.texto;
    EXPECT_EQ(ultimaLinha(vazio.texto), "0");
    const Saida instalado = migrate("", novo);
    ASSERT_EQ(instalado.codigo, 0) << instalado.texto;
    const std::string fresco = esquema(novo);
    ASSERT_NE(fresco.find("CREATE TABLE korva_pcp.linha_producao"), std::string::npos);
    ASSERT_NE(
        fresco.find("GRANT SELECT,INSERT,DELETE,UPDATE ON TABLE korva_pcp.linha_producao TO korva_user"),
        std::string::npos);

    for (int desde = 1; desde <= ultima; ++desde) {
        SCOPED_TRACE("from version " + std::to_string(desde));
        const std::string antigo = novoBanco();
        const Saida parcial = migrate("--to " + std::to_string(desde), antigo);
        ASSERT_EQ(parcial.codigo, 0) << parcial.texto;
        EXPECT_EQ(ultimaLinha(migrate("--status", antigo).texto), std::to_string(desde));
        const Saida atualizado = migrate("", antigo);
        ASSERT_EQ(atualizado.codigo, 0) << atualizado.texto;
        const std::string atualizadoEsquema = esquema(antigo);
        EXPECT_TRUE(atualizadoEsquema == fresco) << ondeDiferem(atualizadoEsquema, fresco);

        // Again: nothing to apply, nothing changed, not even the record of when steps were applied.
        const std::string antes = registro(antigo);
        const Saida denovo = migrate("", antigo);
        EXPECT_EQ(denovo.codigo, 0) << denovo.texto;
        EXPECT_EQ(ultimaLinha(denovo.texto), "version " + std::to_string(ultima) + ": nothing to apply");
        EXPECT_TRUE(esquema(antigo) == fresco) << ondeDiferem(esquema(antigo), fresco);
        EXPECT_EQ(registro(antigo), antes);
        const Saida status = migrate("--status", antigo);
        EXPECT_EQ(status.codigo, 0) << status.texto;
        EXPECT_EQ(ultimaLinha(status.texto), std::to_string(ultima));
    }
}

// A database this release does not know is refused with the reason, and left as it was.
TEST_F(Migracao, RecusaOQueNaoConheceSemMexerNoBanco) {
    const std::vector<std::string> passos = passosEnviados();
    const int ultima = int(passos.size());
    // A release whose step 1 was edited after a plant applied it.
    char modelo[] = "/tmp/korva-migrate-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    const fs::path editado = fs::path(modelo) / "plantdb";
    fs::copy(kPlantdb, editado, fs::copy_options::recursive);
    const std::string passo1 = passos[0].substr(2, passos[0].find(' ', 2) - 2);
    const fs::path arquivo = fs::is_directory(editado / "steps" / passo1)
                                 ? *fs::directory_iterator(editado / "steps" / passo1)
                                 : editado / "steps" / (passo1 + ".sql");
    std::ofstream(arquivo, std::ios::app) << "-- edited after the release\n";

    const struct {
        const char* caso;
        std::string sql; // run on the installed plant first
        fs::path plantdb;
        std::string motivo;
        std::string versao; // --status's last line
    } casos[] = {
        {"a newer version",
         "insert into korva_versao.passo (passo, nome, sha256) values (" + std::to_string(ultima + 1) +
             ", '9999_later', repeat('0', 64))",
         kPlantdb,
         "the database is at version " + std::to_string(ultima + 1) + ", newer than this release's " +
             std::to_string(ultima),
         std::to_string(ultima + 1)},
        {"an applied step that differs", "", editado, "step 1 (" + passo1 + "), applied ",
         std::to_string(ultima)},
        {"the plant without a version record", "drop schema korva_versao cascade", kPlantdb,
         "holds the plant's schemas but no version record", "0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const std::string banco = novoBanco();
        ASSERT_EQ(migrate("", banco).codigo, 0);
        if (!c.sql.empty()) exec(c.sql, banco);
        const std::string antes = esquema(banco);

        const Saida s = migrate("", banco, c.plantdb);
        EXPECT_EQ(s.codigo, 3) << s.texto;
        EXPECT_NE(s.texto.find("plantdb/migrate: refused: "), std::string::npos) << s.texto;
        EXPECT_NE(s.texto.find(c.motivo), std::string::npos) << s.texto;
        EXPECT_TRUE(esquema(banco) == antes) << ondeDiferem(esquema(banco), antes);

        const Saida status = migrate("--status", banco, c.plantdb);
        EXPECT_EQ(status.codigo, 3) << status.texto;
        EXPECT_EQ(ultimaLinha(status.texto), c.versao);
    }
    fs::remove_all(modelo);
}

// A step that fails leaves nothing of itself, the steps before it stay, and the next run applies it once
// it is mended.
TEST_F(Migracao, PassoQueFalhaVoltaInteiro) {
    const int ultima = int(passosEnviados().size());
    char modelo[] = "/tmp/korva-migrate-XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    const fs::path plantdb = fs::path(modelo) / "plantdb";
    fs::copy(kPlantdb, plantdb, fs::copy_options::recursive);
    char nome[64];
    std::snprintf(nome, sizeof nome, "%04d_falha.sql", ultima + 1);
    const fs::path passo = plantdb / "steps" / nome;
    std::ofstream(passo) << "create table korva_pcp.meio_passo (id numeric(10) primary key);\n"
                            "insert into korva_pcp.meio_passo values (1), (1);\n";

    const std::string banco = novoBanco();
    const Saida falhou = migrate("", banco, plantdb);
    EXPECT_EQ(falhou.codigo, 1) << falhou.texto;
    EXPECT_NE(falhou.texto.find(nome + std::string(":2: ERROR:  duplicate key")), std::string::npos)
        << falhou.texto;
    EXPECT_EQ(ultimaLinha(migrate("--status", banco, plantdb).texto), std::to_string(ultima));
    const std::string tabela = roda(aspas(pgBin() + "/psql") + " -X -A -t -d " + aspas(banco) +
                                    " -c \"select to_regclass('korva_pcp.meio_passo') is null\"")
                                   .texto;
    EXPECT_EQ(tabela, "t\n");

    std::ofstream(passo) << "create table korva_pcp.meio_passo (id numeric(10) primary key);\n";
    const Saida mendado = migrate("", banco, plantdb);
    EXPECT_EQ(mendado.codigo, 0) << mendado.texto;
    EXPECT_EQ(ultimaLinha(migrate("--status", banco, plantdb).texto), std::to_string(ultima + 1));
    fs::remove_all(modelo);
}

// Step 1 is the schema as release 0.1.0 shipped it: a change of the plant's schema is a new step, never
// an edit of an applied one (plantdb/README.md, "Versions and steps"). The library needs the last step.
TEST(Passos, OPrimeiroEOEsquemaDa010EABibliotecaPedeOUltimo) {
    const std::vector<std::string> passos = passosEnviados();
    ASSERT_FALSE(passos.empty());
    EXPECT_EQ(passos[0],
              "1 0001_release_0.1.0 744e76b6d566c6bc5a6f06dbce9bf03f275ae6b9d009ef8fb3e2f6bfdf92bbb4");
    EXPECT_EQ(int(passos.size()), korva::kVersaoEsquemaBanco)
        << "a new step raises kVersaoEsquemaBanco (src/plugin/versao_esquema.h)";
}

// Every SQL file of plantdb/ is loaded by something: a file left beside the steps (a schema change
// written before it became a step) is a step not made yet.
TEST(Passos, NenhumArquivoSqlForaDosPassos) {
    for (const auto& e : fs::recursive_directory_iterator(kPlantdb)) {
        if (e.path().extension() != ".sql") continue;
        const std::string rel = fs::relative(e.path(), kPlantdb).string();
        EXPECT_TRUE(rel.rfind("steps/", 0) == 0 || rel.rfind("seed/", 0) == 0 || rel == "grants.sql" ||
                    rel == "generate-history.sql" || rel == "add-line.sql")
            << "plantdb/" << rel << " is in no step: make it steps/NNNN_name.sql (plantdb/README.md)";
    }
}
