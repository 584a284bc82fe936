// The host: loads the production library into its process as the enterprise suite does, hands it an
// open connection to the plant database and opens the automated production monitor.

#include "platform/db/pq_handles.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <libpq-fe.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using DBSyncFn = void (*)(void*, PGconn*, void*);
using ExFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();

// Exit codes of the host.
enum Saida { kOk = 0, kErroBiblioteca = 1, kSemBanco = 2, kSemBiblioteca = 3, kSemCaptura = 4 };

// The session rows are readable by anyone who can read the session, so only these options of the
// connection string go there: a password, a key's passphrase or a key file never reaches a table.
constexpr const char* kOpcoesPublicas[] = {"host",    "hostaddr",         "port",           "dbname", "user",
                                           "sslmode", "application_name", "connect_timeout"};

bool publica(const char* opcao) {
    for (const char* p : kOpcoesPublicas)
        if (std::strcmp(p, opcao) == 0) return true;
    return false;
}

// The connection string keeping only the public options, each value quoted for libpq.
QString conexaoPublica(const QByteArray& conninfo) {
    char* erro = nullptr;
    PQconninfoOption* opcoes = PQconninfoParse(conninfo.constData(), &erro);
    if (!opcoes) {
        PQfreemem(erro);
        return {};
    }
    QStringList partes;
    for (PQconninfoOption* o = opcoes; o->keyword; ++o) {
        if (!o->val || !publica(o->keyword)) continue;
        QString v = QString::fromUtf8(o->val);
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        partes << QStringLiteral("%1='%2'").arg(QString::fromUtf8(o->keyword), v);
    }
    PQconninfoFree(opcoes);
    return partes.join(QLatin1Char(' '));
}

bool executar(PGconn* c, const char* sql, const std::vector<QByteArray>& valores = {}) {
    std::vector<const char*> ps;
    for (const auto& v : valores)
        ps.push_back(v.constData());
    const korva::pq::Result r(PQexecParams(c, sql, int(ps.size()), nullptr, ps.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "korva-host: %s", PQresultErrorMessage(r.get()));
    return ok;
}

// The "*BDE*" rows of this session, deleted on every way out: the library deletes them when it reads
// them, but a run that ends before (or a library that failed) must not leave them behind.
class LinhasSessao {
public:
    explicit LinhasSessao(PGconn* c) : conn_(c) {}
    ~LinhasSessao() {
        if (escritas_ && PQstatus(conn_) == CONNECTION_OK)
            executar(conn_, "delete from korva.korva_session where name like '*BDE*%'");
    }
    LinhasSessao(const LinhasSessao&) = delete;
    LinhasSessao& operator=(const LinhasSessao&) = delete;

    bool escrever(const QList<std::pair<QString, QString>>& parametros) {
        escritas_ = true;
        int ordem = 0;
        for (const auto& [nome, valor] : parametros)
            if (!executar(conn_,
                          "insert into korva.korva_session (name, c_value, n_value) values ($1, $2, $3)",
                          {("*BDE*" + nome).toUtf8(), valor.toUtf8(), QByteArray::number(++ordem)}))
                return false;
        return true;
    }

private:
    PGconn* conn_;
    bool escritas_ = false;
};

// The production library, loaded and resolved before anything is written for it.
class Biblioteca {
public:
    // LibExit runs on every way out once the library is resolved: its objects live in our QApplication.
    ~Biblioteca() {
        if (libExit) libExit();
        if (handle_) dlclose(handle_);
    }
    bool carregar(const QString& caminho) {
        handle_ = dlopen(caminho.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            std::fprintf(stderr, "korva-host: %s\n", dlerror());
            return false;
        }
        dbSync = reinterpret_cast<DBSyncFn>(dlsym(handle_, "DBSync"));
        abrir = reinterpret_cast<ExFn>(dlsym(handle_, "Ex_F_ProducaoAutomatizada"));
        libExit = reinterpret_cast<LibExitFn>(dlsym(handle_, "LibExit"));
        if (dbSync && abrir && libExit) return true;
        libExit = nullptr;
        std::fprintf(stderr, "korva-host: %s lacks the production entry points\n", qPrintable(caminho));
        return false;
    }
    DBSyncFn dbSync = nullptr;
    ExFn abrir = nullptr;
    LibExitFn libExit = nullptr;

private:
    void* handle_ = nullptr;
};

QWidget* janelaMonitor() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_ProducaoAutomatizada") && w->isVisible()) return w;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korva-host"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Runs the automated production monitor of the plant."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("db"),
         QStringLiteral("libpq connection string of the plant database (default: $KORVA_DB)."),
         QStringLiteral("conninfo")},
        {QStringLiteral("language"), QStringLiteral("1 Portuguese, 2 Spanish, 3 English (default 1)."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("company"), QStringLiteral("Company code (default 1)."), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("modeless"), QStringLiteral("Open the monitor without waiting (default: modal).")},
        {QStringLiteral("close-after"), QStringLiteral("Close the windows after this many seconds."),
         QStringLiteral("seconds")},
        {QStringLiteral("screenshot"), QStringLiteral("Write a PNG of the monitor once it shows."),
         QStringLiteral("file")},
        {QStringLiteral("library"),
         QStringLiteral("Path of the production library (default: beside the host)."),
         QStringLiteral("path")},
    });
    p.process(app);

    const QByteArray conninfo =
        p.isSet(QStringLiteral("db")) ? p.value(QStringLiteral("db")).toUtf8() : qgetenv("KORVA_DB");
    const korva::pq::Conn conn(PQconnectdb(conninfo.constData()));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "korva-host: cannot connect to the plant database: %s",
                     PQerrorMessage(conn.get()));
        return kSemBanco;
    }
    PQsetClientEncoding(conn.get(), "UTF8");
    executar(conn.get(), "set datestyle to iso, dmy");

    // Declared after the connection, so it is still open when the library is unloaded; the session rows
    // (below) are deleted before.
    Biblioteca biblioteca;
    const QString caminho =
        p.isSet(QStringLiteral("library"))
            ? p.value(QStringLiteral("library"))
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkorva_producao.so"));
    if (!biblioteca.carregar(caminho)) return kSemBiblioteca;

    // The suite selects the session's company on its own connection before handing it over.
    if (!executar(conn.get(), "select pkg_korva.set_empresa($1)",
                  {p.value(QStringLiteral("company")).toUtf8()}))
        return kSemBanco;

    LinhasSessao linhas(conn.get());
    if (!linhas.escrever({
            {QStringLiteral("SERVER NAME"), conexaoPublica(conninfo)},
            {QStringLiteral("USER NAME"), QString::fromUtf8(PQuser(conn.get()))},
            {QStringLiteral("LANGUAGE"), p.value(QStringLiteral("language"))},
            {QStringLiteral("DEFAULT COMPANY"), p.value(QStringLiteral("company"))},
        }))
        return kSemBanco;

    bool capturaFalhou = false;
    if (p.isSet(QStringLiteral("screenshot"))) {
        const QString arquivo = p.value(QStringLiteral("screenshot"));
        auto* tentativa = new QTimer(&app);
        QObject::connect(tentativa, &QTimer::timeout, [tentativa, arquivo, &capturaFalhou] {
            QWidget* w = janelaMonitor();
            if (!w) return;
            tentativa->stop();
            if (w->grab().save(arquivo, "PNG")) {
                std::printf("korva-host: screenshot of the monitor written to %s\n", qPrintable(arquivo));
                std::fflush(stdout);
                return;
            }
            // An unattended run that asked for a picture has failed without it.
            std::fprintf(stderr, "korva-host: cannot write the screenshot to %s\n", qPrintable(arquivo));
            capturaFalhou = true;
            w->close();
        });
        tentativa->start(300);
    }
    if (p.isSet(QStringLiteral("close-after"))) {
        const int ms = int(p.value(QStringLiteral("close-after")).toDouble() * 1000);
        QTimer::singleShot(ms, &app, [] {
            // Modal boxes first, then the monitor: each close ends the loop that waits for it.
            while (QWidget* modal = QApplication::activeModalWidget()) {
                if (modal == janelaMonitor()) break;
                modal->close();
            }
            if (QWidget* w = janelaMonitor()) w->close();
        });
    }

    int codigo = kOk;
    try {
        biblioteca.dbSync(nullptr, conn.get(), nullptr);
        const bool modal = !p.isSet(QStringLiteral("modeless"));
        biblioteca.abrir(nullptr, modal ? 1 : 0);
        if (!modal && janelaMonitor()) codigo = app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-host: %s\n", e.what());
        codigo = kErroBiblioteca;
    }
    if (capturaFalhou && codigo == kOk) codigo = kSemCaptura;
    return codigo;
}
