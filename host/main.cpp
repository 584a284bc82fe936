// The host: loads the production library into its process as the enterprise suite does, hands it an
// open connection to the plant database and opens the automated production monitor.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <libpq-fe.h>

#include <dlfcn.h>

#include <cstdio>
#include <exception>

namespace {

using DBSyncFn = void (*)(void*, PGconn*, void*);
using ExFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();

// The connection string without a password: the session rows are readable by the library, and a secret
// is never written to a table.
QString semSenha(const QByteArray& conninfo) {
    char* erro = nullptr;
    PQconninfoOption* opcoes = PQconninfoParse(conninfo.constData(), &erro);
    if (!opcoes) {
        PQfreemem(erro);
        return {};
    }
    QStringList partes;
    for (PQconninfoOption* o = opcoes; o->keyword; ++o) {
        if (!o->val || QByteArray(o->keyword) == "password") continue;
        QString v = QString::fromUtf8(o->val);
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        partes << QStringLiteral("%1='%2'").arg(QString::fromUtf8(o->keyword), v);
    }
    PQconninfoFree(opcoes);
    return partes.join(QLatin1Char(' '));
}

bool executar(PGconn* c, const char* sql, const std::vector<QByteArray>& valores) {
    std::vector<const char*> ps;
    for (const auto& v : valores)
        ps.push_back(v.constData());
    PGresult* r = PQexecParams(c, sql, int(ps.size()), nullptr, ps.data(), nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "korva-host: %s", PQresultErrorMessage(r));
    PQclear(r);
    return ok;
}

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
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "korva-host: cannot connect to the plant database: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return 2;
    }
    PQsetClientEncoding(conn, "UTF8");
    executar(conn, "set datestyle to iso, dmy", {});

    // The suite selects the session's company on its own connection before handing it over.
    if (!executar(conn, "select pkg_korva.set_empresa($1)", {p.value(QStringLiteral("company")).toUtf8()})) {
        PQfinish(conn);
        return 2;
    }

    const QList<std::pair<QString, QString>> parametros = {
        {QStringLiteral("SERVER NAME"), semSenha(conninfo)},
        {QStringLiteral("USER NAME"), QString::fromUtf8(PQuser(conn))},
        {QStringLiteral("LANGUAGE"), p.value(QStringLiteral("language"))},
        {QStringLiteral("DEFAULT COMPANY"), p.value(QStringLiteral("company"))},
    };
    int ordem = 0;
    for (const auto& [nome, valor] : parametros)
        if (!executar(conn, "insert into korva.korva_session (name, c_value, n_value) values ($1, $2, $3)",
                      {("*BDE*" + nome).toUtf8(), valor.toUtf8(), QByteArray::number(++ordem)})) {
            PQfinish(conn);
            return 2;
        }

    const QString caminho =
        p.isSet(QStringLiteral("library"))
            ? p.value(QStringLiteral("library"))
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkorva_producao.so"));
    void* biblioteca = dlopen(caminho.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!biblioteca) {
        std::fprintf(stderr, "korva-host: %s\n", dlerror());
        PQfinish(conn);
        return 3;
    }
    auto dbSync = reinterpret_cast<DBSyncFn>(dlsym(biblioteca, "DBSync"));
    auto abrir = reinterpret_cast<ExFn>(dlsym(biblioteca, "Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<LibExitFn>(dlsym(biblioteca, "LibExit"));
    if (!dbSync || !abrir || !libExit) {
        std::fprintf(stderr, "korva-host: %s lacks the production entry points\n", qPrintable(caminho));
        dlclose(biblioteca);
        PQfinish(conn);
        return 3;
    }

    if (p.isSet(QStringLiteral("screenshot"))) {
        const QString arquivo = p.value(QStringLiteral("screenshot"));
        auto* tentativa = new QTimer(&app);
        QObject::connect(tentativa, &QTimer::timeout, [tentativa, arquivo] {
            if (QWidget* w = janelaMonitor()) {
                tentativa->stop();
                w->grab().save(arquivo, "PNG");
                std::printf("korva-host: screenshot of the monitor written to %s\n", qPrintable(arquivo));
                std::fflush(stdout);
            }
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

    int codigo = 0;
    try {
        dbSync(nullptr, conn, nullptr);
        const bool modal = !p.isSet(QStringLiteral("modeless"));
        abrir(nullptr, modal ? 1 : 0);
        if (!modal && janelaMonitor()) codigo = app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-host: %s\n", e.what());
        codigo = 1;
    }
    libExit();
    dlclose(biblioteca);
    PQfinish(conn);
    return codigo;
}
