// The host: loads the production library into its process as the enterprise suite does, hands it an
// open connection to the plant database and opens the automated production monitor.

#include "platform/db/connection_options.h"
#include "platform/db/pq_handles.h"
#include "platform/installation_settings.h"
#include "station_check.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <libpq-fe.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

using DBSyncFn = void (*)(void*, PGconn*, void*);
using ExFn = void (*)(void*, unsigned char);
using LibExitFn = void (*)();
using SelecionarLinhaFn = int (*)(int);
using EstadoMonitorFn = int (*)(int*, int*, int*);
using EstatisticasFn = void (*)(unsigned long long*, long long*, unsigned long long*, int);

// Exit codes of the host.
enum Saida {
    kOk = 0,
    kErroBiblioteca = 1,
    kSemBanco = 2,
    kSemBiblioteca = 3,
    kSemCaptura = 4,
    kLinhaNaoIniciada = 5,
    kErroThread = 6,
    // 7: a row of the station check failed (station_check.h).
    kUso = 8,     // an argument out of range, or a settings file that cannot be taken
    kSemTela = 9, // no display for the monitor
};

// The session rows are readable by anyone who can read the session, so only these options of the
// connection string go there: a password, a key's passphrase or a key file never reaches a table.
constexpr const char* kOpcoesPublicas[] = {"host",
                                           "hostaddr",
                                           "port",
                                           "dbname",
                                           "user",
                                           "sslmode",
                                           "service",
                                           "application_name",
                                           "connect_timeout",
                                           "target_session_attrs",
                                           "keepalives",
                                           "keepalives_idle",
                                           "keepalives_interval",
                                           "keepalives_count",
                                           "tcp_user_timeout"};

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

// Whether a connection string carries a password (which then shows in the process list).
bool temSenha(const QByteArray& conninfo) {
    char* erro = nullptr;
    PQconninfoOption* opcoes = PQconninfoParse(conninfo.constData(), &erro);
    if (!opcoes) {
        PQfreemem(erro);
        return false;
    }
    bool tem = false;
    for (PQconninfoOption* o = opcoes; o->keyword; ++o)
        tem = tem || (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val);
    PQconninfoFree(opcoes);
    return tem;
}

// The plant database, from the first of: --db, $KORVA_DB, the settings file's service (a conninfo or
// a pg_service.conf name, with the file's user and password when set), libpq's own defaults.
struct Conexao {
    QByteArray conninfo; // without the settings file's user and password
    QString origem;
    QByteArray usuario;
    QByteArray senha;
};

Conexao conexaoDaPlanta(const QCommandLineParser& p, const korva::InstallationSettings& ajustes) {
    if (p.isSet(QStringLiteral("db")))
        return {p.value(QStringLiteral("db")).toUtf8(), QStringLiteral("--db"), {}, {}};
    if (!qEnvironmentVariableIsEmpty("KORVA_DB"))
        return {qgetenv("KORVA_DB"), QStringLiteral("KORVA_DB"), {}, {}};
    const QString servico = ajustes.service.trimmed();
    if (servico.isEmpty())
        return {{}, QStringLiteral("libpq's defaults (no --db, KORVA_DB or service)"), {}, {}};
    const bool conninfo = servico.contains(QLatin1Char('=')) ||
                          servico.startsWith(QLatin1String("postgres://")) ||
                          servico.startsWith(QLatin1String("postgresql://"));
    QString nome = servico;
    nome.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return {conninfo ? servico.toUtf8() : QStringLiteral("service='%1'").arg(nome).toUtf8(),
            QStringLiteral("the service in %1").arg(ajustes.file), ajustes.user.toUtf8(),
            ajustes.password.toUtf8()};
}

PGconn* conectar(const Conexao& c) {
    // A plain database name in --db stays a name; a conninfo or URI is expanded.
    return korva::db::connectWithDefaults(c.conninfo, c.usuario, c.senha);
}

// Seconds given on the command line, as milliseconds that fit an int; -1 when out of range.
int milissegundos(const QCommandLineParser& p, const char* opcao) {
    bool ok = false;
    const double s = p.value(QLatin1String(opcao)).toDouble(&ok);
    if (!ok || s < 0 || s > INT_MAX / 1000) {
        std::fprintf(stderr, "korva-host: --%s wants seconds from 0 to %d, not '%s'\n", opcao, INT_MAX / 1000,
                     qPrintable(p.value(QLatin1String(opcao))));
        return -1;
    }
    return int(s * 1000);
}

// What the library would not take from the command line: it must not silently work otherwise.
bool argumentosValidos(const QCommandLineParser& p) {
    const QString idioma = p.value(QStringLiteral("language"));
    if (idioma != QLatin1String("1") && idioma != QLatin1String("2") && idioma != QLatin1String("3")) {
        std::fprintf(stderr,
                     "korva-host: --language is 1 (Portuguese), 2 (Spanish) or 3 (English), not '%s'\n",
                     qPrintable(idioma));
        return false;
    }
    bool ok = false;
    p.value(QStringLiteral("company")).toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "korva-host: --company wants a company code, not '%s'\n",
                     qPrintable(p.value(QStringLiteral("company"))));
        return false;
    }
    for (const char* o : {"close-after", "stop-after", "screenshot-delay"})
        if (p.isSet(QLatin1String(o)) && milissegundos(p, o) < 0) return false;
    // The library takes the computer's name instead of one it cannot use.
    const QString estacao = p.value(QStringLiteral("station")).trimmed();
    if (p.isSet(QStringLiteral("station")) &&
        (estacao.size() < 4 || estacao == QLatin1String("Console") || estacao.contains(QLatin1Char('?')) ||
         estacao.contains(QChar(0xFF)))) {
        std::fprintf(stderr,
                     "korva-host: --station '%s' cannot name a workstation (at least 4 characters, not "
                     "\"Console\", no '?'): the library would use the computer's name instead\n",
                     qPrintable(estacao));
        return false;
    }
    return true;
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
        // Only unattended runs need these.
        selecionarLinha = reinterpret_cast<SelecionarLinhaFn>(dlsym(handle_, "KorvaSelecionarLinha"));
        estadoMonitor = reinterpret_cast<EstadoMonitorFn>(dlsym(handle_, "KorvaEstadoMonitor"));
        estatisticas = reinterpret_cast<EstatisticasFn>(dlsym(handle_, "KorvaEstatisticasComandos"));
        verificar =
            reinterpret_cast<korva::host::VerificarEstacaoFn>(dlsym(handle_, "KorvaVerificarEstacao"));
        if (dbSync && abrir && libExit) return true;
        libExit = nullptr;
        std::fprintf(stderr, "korva-host: %s lacks the production entry points\n", qPrintable(caminho));
        return false;
    }
    DBSyncFn dbSync = nullptr;
    ExFn abrir = nullptr;
    LibExitFn libExit = nullptr;
    SelecionarLinhaFn selecionarLinha = nullptr;
    EstadoMonitorFn estadoMonitor = nullptr;
    EstatisticasFn estatisticas = nullptr;
    korva::host::VerificarEstacaoFn verificar = nullptr;

private:
    void* handle_ = nullptr;
};

QWidget* janelaMonitor() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("F_ProducaoAutomatizada") && w->isVisible()) return w;
    return nullptr;
}

// SIGTERM and SIGINT reach the event loop through this pair: a handler may only write.
int sinalPar[2] = {-1, -1};

void aoSinal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(sinalPar[0], &c, 1);
}

// What a box waiting for an operator says, on one line.
QString textoDaJanela(const QWidget* w) {
    QStringList partes;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().trimmed().isEmpty()) partes << l->text();
    for (const QPlainTextEdit* e : w->findChildren<QPlainTextEdit*>())
        if (!e->toPlainText().trimmed().isEmpty()) partes << e->toPlainText();
    return partes.join(QStringLiteral(" | ")).simplified();
}

// Closes the box that waits for an operator on top of the monitor, as one pressing OK, and prints
// what it said. False when there is none. The close ends the loop that waits for it.
bool responderJanela() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == janelaMonitor()) return false;
    std::printf("korva-host: message answered: %s\n", qPrintable(textoDaJanela(modal)));
    std::fflush(stdout);
    modal->close();
    return true;
}

void fecharJanelas() {
    // Boxes waiting for an operator first, then the monitor.
    while (responderJanela()) {
    }
    if (QWidget* w = janelaMonitor()) w->close();
}

// An unattended run of one line: selects it and presses start once the monitor shows, presses stop
// when asked (a time, a signal) and, once every reading thread has ended, closes the monitor. A run that
// stops by itself (an exception, a lost device) ends the same way. A message that waits for an operator
// (a label that could not print, an error window) holds its line until answered: once a stop is asked
// the run answers them, and with `responder` it answers them as they come, as an operator at the line.
class RunAutomatico : public QObject {
public:
    RunAutomatico(const Biblioteca& b, int linha, bool monitorar, bool responder, QString capturaFinal)
        : b_(b), linha_(linha), monitorar_(monitorar), responder_(responder),
          capturaFinal_(std::move(capturaFinal)) {
        connect(&passo_, &QTimer::timeout, this, [this] { passo(); });
        passo_.start(100);
        // The start runs inside passo(), and a message it shows holds it in that message's own loop,
        // where passo_ cannot fire again: this one answers for it.
        connect(&vigia_, &QTimer::timeout, this, [this] {
            if (fase_ != Fase::Fim && (responder_ || pararPedido_)) responderJanela();
        });
        vigia_.start(100);
    }
    void parar(const char* motivo) {
        if (fase_ == Fase::Fim || pararPedido_) return;
        pararPedido_ = true;
        std::printf("korva-host: stopping the line (%s)\n", motivo);
        std::fflush(stdout);
        passo();
    }
    int codigo() const { return codigo_; }
    bool iniciada() const { return fase_ != Fase::Esperando; }

private:
    enum class Fase { Esperando, Rodando, Parando, Fim };

    bool estado(int& rodando, int& ativas, int& erro) const {
        rodando = ativas = erro = 0;
        return b_.estadoMonitor && b_.estadoMonitor(&rodando, &ativas, &erro);
    }
    QPushButton* botaoInicio() const {
        QWidget* w = janelaMonitor();
        return w ? w->findChild<QPushButton*>(QStringLiteral("btnInicio")) : nullptr;
    }
    void terminar(int codigo) {
        fase_ = Fase::Fim;
        passo_.stop();
        codigo_ = codigo;
        if (b_.estatisticas) {
            unsigned long long comandos = 0, idasEVoltas = 0;
            long long nanos = 0;
            b_.estatisticas(&comandos, &nanos, &idasEVoltas, 0);
            std::printf("korva-host: statements %llu round_trips %llu database_ms %.1f\n", comandos,
                        idasEVoltas, nanos / 1e6);
        }
        if (QWidget* w = janelaMonitor(); w && !capturaFinal_.isEmpty()) {
            if (w->grab().save(capturaFinal_, "PNG"))
                std::printf("korva-host: screenshot of the monitor written to %s\n",
                            qPrintable(capturaFinal_));
            else
                std::fprintf(stderr, "korva-host: cannot write the screenshot to %s\n",
                             qPrintable(capturaFinal_));
        }
        std::fflush(stdout);
        fecharJanelas();
    }
    void passo() {
        // Called again from a message's loop while the start is pressed (a stop, a signal): the start
        // decides once it returns.
        if (iniciando_) return;
        int rodando, ativas, erro;
        switch (fase_) {
        case Fase::Esperando: {
            if (pararPedido_ && !janelaMonitor()) return;
            QPushButton* inicio = botaoInicio();
            if (!inicio || !estado(rodando, ativas, erro)) return;
            if (pararPedido_) return terminar(kOk);
            if (!b_.selecionarLinha || !b_.selecionarLinha(linha_)) {
                std::fprintf(stderr, "korva-host: the line %d is not one of this user's lines\n", linha_);
                return terminar(kLinhaNaoIniciada);
            }
            if (monitorar_)
                if (auto* cb = janelaMonitor()->findChild<QCheckBox*>(QStringLiteral("cbMonitorar")))
                    cb->setChecked(true);
            fase_ = Fase::Rodando;
            iniciando_ = true;
            inicio->click();
            iniciando_ = false;
            if (!estado(rodando, ativas, erro) || !rodando) {
                std::fprintf(stderr, "korva-host: the line %d did not start\n", linha_);
                return terminar(kLinhaNaoIniciada);
            }
            // What the set-up ran is not the boxes' cost.
            if (b_.estatisticas) b_.estatisticas(nullptr, nullptr, nullptr, 1);
            std::printf("korva-host: line %d started\n", linha_);
            std::fflush(stdout);
            return;
        }
        case Fase::Rodando:
            if (responder_ || pararPedido_) responderJanela();
            if (!estado(rodando, ativas, erro)) return terminar(kOk); // the monitor went away
            if (pararPedido_) {
                if (rodando)
                    if (QPushButton* inicio = botaoInicio()) inicio->click();
                fase_ = Fase::Parando;
                return;
            }
            if (!rodando && ativas == 0) {
                std::printf("korva-host: the line stopped by itself\n");
                return terminar(erro ? kErroThread : kOk);
            }
            return;
        case Fase::Parando:
            responderJanela();
            if (!estado(rodando, ativas, erro)) return terminar(kOk);
            if (ativas == 0) return terminar(erro ? kErroThread : kOk);
            return;
        case Fase::Fim:
            return;
        }
    }

    const Biblioteca& b_;
    int linha_;
    bool monitorar_;
    bool responder_;
    QString capturaFinal_;
    QTimer passo_;
    QTimer vigia_;
    Fase fase_ = Fase::Esperando;
    bool pararPedido_ = false;
    bool iniciando_ = false;
    int codigo_ = kOk;
};

} // namespace

int main(int argc, char** argv) {
    // The check, the help and the version open no window: they run where there is no display.
    bool semJanela = false;
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"--check", "--help", "-h", "--version", "-v", "--help-all"})
            semJanela = semJanela || std::strcmp(argv[i], o) == 0;
    if (semJanela && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would abort without a word an administrator can act on.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "korva-host: no display (DISPLAY and WAYLAND_DISPLAY are not set): start it in the "
                     "operator's graphical session, or unattended with QT_QPA_PLATFORM=offscreen\n");
        return kSemTela;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korva-host"));
    QApplication::setApplicationVersion(QStringLiteral(KORVA_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Runs the automated production monitor of the plant."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {QStringLiteral("db"),
         QStringLiteral("libpq connection string of the plant database (default: $KORVA_DB, else the "
                        "settings file's service)."),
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
        {QStringLiteral("station"),
         QStringLiteral("The workstation's name, at least 4 characters (sets ClientName before the "
                        "library loads)."),
         QStringLiteral("name")},
        {QStringLiteral("line"),
         QStringLiteral("Select the line with this key and press start once the monitor shows."),
         QStringLiteral("id")},
        {QStringLiteral("stop-after"),
         QStringLiteral("With --line: press stop after this many seconds, wait for the line, close."),
         QStringLiteral("seconds")},
        {QStringLiteral("monitor-log"), QStringLiteral("Switch the monitor's log panel on.")},
        {QStringLiteral("answer-messages"),
         QStringLiteral("With --line: answer each message that waits for an operator, as one pressing OK, "
                        "and print it.")},
        {QStringLiteral("screenshot-delay"),
         QStringLiteral("Write the --screenshot this many seconds after the monitor shows (default 0)."),
         QStringLiteral("seconds"), QStringLiteral("0")},
        {QStringLiteral("final-screenshot"),
         QStringLiteral("With --line: write a PNG of the monitor when the run ends."),
         QStringLiteral("file")},
        {QStringLiteral("check"),
         QStringLiteral(
             "Check the station instead of opening the monitor: the plant database, and for the "
             "--line (or every line of the user) its row, devices, printers and layouts. One row per "
             "check; exit code 7 when any failed. Takes no box, writes no production record.")},
        {QStringLiteral("print-test"), QStringLiteral("With --check: send one test label to each printer.")},
    });
    p.process(app);
    if (!argumentosValidos(p)) return kUso;
    const bool verificacao = p.isSet(QStringLiteral("check"));

    // A settings file that cannot be taken stops the monitor; the check reports it as its first row.
    const korva::InstallationSettings ajustes = korva::InstallationSettings::load();
    if (!verificacao && !ajustes.problems.isEmpty()) {
        for (const QString& problema : ajustes.problems)
            std::fprintf(stderr, "korva-host: %s\n", qPrintable(problema));
        return kUso;
    }

    // The library reads the workstation's name from the environment.
    if (p.isSet(QStringLiteral("station")))
        qputenv("ClientName", p.value(QStringLiteral("station")).trimmed().toLocal8Bit());

    const Conexao conexao = conexaoDaPlanta(p, ajustes);
    const QByteArray& conninfo = conexao.conninfo;
    if (p.isSet(QStringLiteral("db")) && temSenha(conninfo))
        std::fprintf(stderr,
                     "korva-host: the password in --db is visible to every user of this computer; "
                     "keep it in a password file (~/.pgpass, PGPASSFILE) or a service file instead\n");
    const korva::pq::Conn conn(conectar(conexao));
    if (PQstatus(conn.get()) != CONNECTION_OK && verificacao)
        korva::host::printDatabaseUnreachable(p.value(QStringLiteral("language")).toInt(),
                                              PQerrorMessage(conn.get()));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "korva-host: cannot connect to the plant database (from %s): %s",
                     qPrintable(conexao.origem), PQerrorMessage(conn.get()));
        // The check's own row for them never comes: the service may be in the file it could not read.
        for (const QString& problema : ajustes.problems)
            std::fprintf(stderr, "korva-host: %s\n", qPrintable(problema));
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
        const qint64 atraso = milissegundos(p, "screenshot-delay");
        auto visto = std::make_shared<QElapsedTimer>();
        QObject::connect(tentativa, &QTimer::timeout, [tentativa, arquivo, &capturaFalhou, atraso, visto] {
            QWidget* w = janelaMonitor();
            if (!w) return;
            if (!visto->isValid()) visto->start();
            if (visto->elapsed() < atraso) return;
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
    std::unique_ptr<RunAutomatico> run;
    if (p.isSet(QStringLiteral("line")) && !verificacao) {
        bool ok = false;
        const int linha = p.value(QStringLiteral("line")).toInt(&ok);
        if (!ok) {
            std::fprintf(stderr, "korva-host: --line wants a line's key\n");
            return kLinhaNaoIniciada;
        }
        run = std::make_unique<RunAutomatico>(biblioteca, linha, p.isSet(QStringLiteral("monitor-log")),
                                              p.isSet(QStringLiteral("answer-messages")),
                                              p.value(QStringLiteral("final-screenshot")));
        if (p.isSet(QStringLiteral("stop-after"))) {
            const int ms = milissegundos(p, "stop-after");
            QTimer::singleShot(ms, run.get(), [r = run.get()] { r->parar("time is up"); });
        }
    } else if (p.isSet(QStringLiteral("monitor-log"))) {
        QTimer::singleShot(0, &app, [] {
            if (QWidget* w = janelaMonitor())
                if (auto* cb = w->findChild<QCheckBox*>(QStringLiteral("cbMonitorar"))) cb->setChecked(true);
        });
    }
    // A signal stops the line as the stop button does, then closes the monitor.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sinalPar) == 0) {
        auto* notificador = new QSocketNotifier(sinalPar[1], QSocketNotifier::Read, &app);
        QObject::connect(notificador, &QSocketNotifier::activated, [&run] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(sinalPar[1], &c, 1);
            if (run)
                run->parar("signal");
            else
                fecharJanelas();
        });
        struct sigaction sa {};
        sa.sa_handler = aoSinal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    if (p.isSet(QStringLiteral("close-after"))) {
        const int ms = milissegundos(p, "close-after");
        QTimer::singleShot(ms, &app, [&run] {
            if (run)
                run->parar("time is up");
            else
                fecharJanelas();
        });
    }

    int codigo = kOk;
    try {
        biblioteca.dbSync(nullptr, conn.get(), nullptr);
        if (verificacao) {
            if (!biblioteca.verificar) {
                std::fprintf(stderr, "korva-host: the library has no station check\n");
                return kSemBiblioteca;
            }
            bool linhaOk = true;
            const int linha =
                p.isSet(QStringLiteral("line")) ? p.value(QStringLiteral("line")).toInt(&linhaOk) : 0;
            if (!linhaOk || (p.isSet(QStringLiteral("line")) && linha == 0)) {
                std::fprintf(stderr, "korva-host: --line wants a line's key\n");
                return kLinhaNaoIniciada;
            }
            return korva::host::runStationCheck(biblioteca.verificar, linha,
                                                p.isSet(QStringLiteral("print-test")),
                                                p.value(QStringLiteral("language")).toInt());
        }
        const bool modal = !p.isSet(QStringLiteral("modeless"));
        biblioteca.abrir(nullptr, modal ? 1 : 0);
        if (!modal && janelaMonitor()) codigo = app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva-host: %s\n", e.what());
        codigo = kErroBiblioteca;
    }
    if (capturaFalhou && codigo == kOk) codigo = kSemCaptura;
    if (run && codigo == kOk) codigo = run->codigo();
    return codigo;
}
