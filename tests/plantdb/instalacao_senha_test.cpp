// plantdb/migrate onto a server as a plant runs one: no trust anywhere, scram-sha-256 over TCP only, the
// passwords in a password file (PGPASSFILE), the database owned by an ordinary role. The test starts
// that server itself on a free loopback port.
#include "comandos.h"
#include "plugin/versao_esquema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using korva::test::aspas;
using korva::test::roda;
using korva::test::Saida;
using korva::test::ultimaLinha;

namespace {

int portaLivre() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int porta = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        porta = ntohs(a.sin_port);
    close(s);
    return porta;
}

class ServidorComSenha : public ::testing::Test {
protected:
    void SetUp() override {
        const char* b = std::getenv("KORVA_PG_BIN");
        bin = b && *b ? b : "/usr/lib/postgresql/15/bin";
        char modelo[] = "/tmp/korva-senha-XXXXXX";
        ASSERT_NE(mkdtemp(modelo), nullptr);
        pasta = modelo;
        fs::permissions(pasta, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        porta = portaLivre();
        ASSERT_NE(porta, 0);
        // The superuser's password is for initdb alone; the server's user reads it.
        std::ofstream(pasta / "superuser") << "super-" << getpid() << "\n";
        ASSERT_EQ(roda("chmod 644 " + aspas(pasta / "superuser")).codigo, 0);
        // Only the client's own file, 0600, as libpq requires.
        const std::string linha = "127.0.0.1:" + std::to_string(porta) + ":*:";
        std::ofstream(pasta / "pgpass") << linha << "postgres:super-" << getpid() << "\n"
                                        << linha << "korva_dono:dono-" << getpid() << "\n"
                                        << linha << "korva_estacao:estacao-" << getpid() << "\n";
        fs::permissions(pasta / "pgpass", fs::perms::owner_read | fs::perms::owner_write);

        const std::string comoServidor = geteuid() == 0 ? "runuser -u postgres -- " : "";
        if (geteuid() == 0) {
            ASSERT_EQ(roda("chown postgres: " + aspas(pasta)).codigo, 0);
        }
        const Saida init = roda(comoServidor + aspas(bin + "/initdb") + " -D " + aspas(pasta / "data") +
                                " -U postgres --auth=scram-sha-256 --pwfile=" + aspas(pasta / "superuser") +
                                " -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions");
        ASSERT_EQ(init.codigo, 0) << init.texto;
        // TCP on loopback with passwords, nothing else: no socket, no trust.
        std::ofstream(pasta / "data/pg_hba.conf") << "host all all 127.0.0.1/32 scram-sha-256\n";
        std::ofstream(pasta / "data/postgresql.conf", std::ios::app)
            << "listen_addresses = '127.0.0.1'\nport = " << porta << "\nunix_socket_directories = ''\n"
            << "fsync = off\n";
        const Saida inicio = roda(comoServidor + aspas(bin + "/pg_ctl") + " -D " + aspas(pasta / "data") +
                                  " -l " + aspas(pasta / "server.log") + " -w -t 30 start");
        ASSERT_EQ(inicio.codigo, 0) << inicio.texto << roda("cat " + aspas(pasta / "server.log")).texto;
        parar = comoServidor + aspas(bin + "/pg_ctl") + " -D " + aspas(pasta / "data") + " -m fast -w stop";
        // What the administrator does once, as a superuser (docs/admin/plant-database.md).
        for (const std::string& sql :
             {"create role korva_dono login password 'dono-" + std::to_string(getpid()) + "'",
              std::string("create database planta owner korva_dono")}) {
            const Saida s = psql("postgres", "postgres", sql);
            ASSERT_EQ(s.codigo, 0) << s.texto;
        }
    }
    void TearDown() override {
        if (!parar.empty()) roda(parar);
        fs::remove_all(pasta);
    }
    std::string conninfo(const std::string& usuario, const std::string& banco) const {
        return "host=127.0.0.1 port=" + std::to_string(porta) + " user=" + usuario + " dbname=" + banco;
    }
    std::string ambiente() const {
        return "env -u PGHOST -u PGPORT -u PGUSER PGPASSFILE=" + aspas(pasta / "pgpass") + " ";
    }
    Saida psql(const std::string& usuario, const std::string& banco, const std::string& sql) const {
        return roda(ambiente() + aspas(bin + "/psql") + " -X -q -A -t -v ON_ERROR_STOP=1 -d " +
                    aspas(conninfo(usuario, banco)) + " -c " + aspas(sql));
    }
    Saida migrate(const std::string& argumentos) const {
        return roda(ambiente() + aspas(fs::path(KORVA_PLANTDB_DIR) / "migrate") + " " + argumentos + " " +
                    aspas(conninfo("korva_dono", "planta")));
    }

    std::string bin;
    fs::path pasta;
    int porta = 0;
    std::string parar;
};

} // namespace

TEST_F(ServidorComSenha, InstalaComoDonoSemSuperusuario) {
    // The application's role is the superuser's to create: the owner may not create roles.
    const Saida semPapel = migrate("");
    EXPECT_EQ(semPapel.codigo, 3) << semPapel.texto;
    EXPECT_NE(semPapel.texto.find("the role korva_user does not exist"), std::string::npos) << semPapel.texto;
    EXPECT_NE(semPapel.texto.find("create role korva_user nologin;"), std::string::npos) << semPapel.texto;
    EXPECT_EQ(
        psql("korva_dono", "planta", "select count(*) from pg_namespace where nspname like 'korva%'").texto,
        "0\n");

    ASSERT_EQ(psql("postgres", "postgres", "create role korva_user nologin").codigo, 0);
    const Saida instalado = migrate("");
    ASSERT_EQ(instalado.codigo, 0) << instalado.texto;
    EXPECT_EQ(ultimaLinha(instalado.texto), "version " + std::to_string(korva::kVersaoEsquemaBanco) +
                                                ": applied steps 1 to " +
                                                std::to_string(korva::kVersaoEsquemaBanco));
    const Saida status = migrate("--status");
    EXPECT_EQ(status.codigo, 0) << status.texto;
    EXPECT_EQ(ultimaLinha(status.texto), std::to_string(korva::kVersaoEsquemaBanco));

    // Everything belongs to the owner, which is no superuser; the application's role reaches the plant.
    EXPECT_EQ(psql("korva_dono", "planta",
                   "select rolsuper or rolcreaterole from pg_roles where rolname = 'korva_dono'")
                  .texto,
              "f\n");
    EXPECT_EQ(psql("korva_dono", "planta",
                   "select count(*) from pg_class c join pg_namespace n on n.oid = c.relnamespace"
                   " where (n.nspname like 'korva%' or n.nspname like 'pkg\\_%')"
                   "   and c.relowner <> 'korva_dono'::regrole")
                  .texto,
              "0\n");
    EXPECT_EQ(
        psql("korva_dono", "planta",
             "select has_table_privilege('korva_user', 'korva_pcp.linha_producao', 'INSERT')"
             " and has_table_privilege('korva_user', 'korva_versao.passo', 'SELECT')"
             " and not has_table_privilege('korva_user', 'korva_versao.passo', 'INSERT')"
             " and not has_function_privilege('korva_user',"
             "                                'korva.definir_deslocamento_relogio(numeric)', 'EXECUTE')")
            .texto,
        "t\n");
    // A workstation's login (a member of the application's role, not the owner) keeps its session rows,
    // after SET ROLE as the library does, and another session does not see them.
    ASSERT_EQ(psql("postgres", "postgres",
                   "create role korva_estacao login password 'estacao-" + std::to_string(getpid()) +
                       "' in role korva_user")
                  .codigo,
              0);
    EXPECT_EQ(psql("korva_estacao", "planta",
                   "set role korva_user; insert into korva.korva_session (name) values ('*BDE*X');"
                   " select count(*) from korva.korva_session")
                  .texto,
              "1\n");
    EXPECT_EQ(psql("korva_estacao", "planta", "select count(*) from korva.korva_session").texto, "0\n");
    // The demo plant is not part of an install.
    EXPECT_EQ(psql("korva_dono", "planta", "select count(*) from korva_pcp.linha_producao").texto, "0\n");

    // A wrong password in the file fails the connection, and migrate says so.
    std::ofstream(pasta / "pgpass") << "127.0.0.1:" << porta << ":*:korva_dono:errada\n";
    const Saida errada = migrate("");
    EXPECT_EQ(errada.codigo, 1) << errada.texto;
    EXPECT_NE(errada.texto.find("password authentication failed"), std::string::npos) << errada.texto;
}
