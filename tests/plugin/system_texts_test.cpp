/*
 * Provokes real failures in the platform layer and checks the wording of each resulting message,
 * once per language row. Each pass of the loop selects a language, then fails in turn a TCP
 * connect, a TCP listen, a serial open, a file open, a database connect and a statement on a
 * killed session. Synchronous failures are caught as exceptions by small helpers that return their
 * text, while the TCP client reports through a signal that the test waits for.
 */
#include "plugin_fixture.h"
#include "pty_pair.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/serial_port.h"
#include "platform/system_text.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>

using namespace korva;

namespace {

// Only Error is caught; another exception type escapes and fails the test. The fixed text for a
// run that does not throw lets a caller also assert success.
QString messageOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The probe's listener closes on return, leaving a port number where a connection is refused.
int freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QString statementError(const QString& connection) {
    return messageOf([&] {
        db::Query q(connection);
        q.setSql(QStringLiteral("select 1"));
        q.execSql();
    });
}

} // namespace

// What the system says inside the library's messages (sockets, serial ports, files, the database
// connection) comes in the library's language, not in the system's English.
TEST_F(Library, SystemTextsInsideMessagesComeInTheLibraryLanguage) {
    // emUso and portaSerial hold only the detail in parentheses, since the sentence around it is
    // expected in Portuguese for both languages; the other fields are compared as whole texts.
    struct Caso {
        const char* idioma;
        QString recusada, emUso, portaSerial, semPasta, bancoRecusado, bancoPerdido;
    };
    const Caso casos[] = {
        {"1", QStringLiteral("Conexão recusada"), QStringLiteral("O endereço associado já está em uso"),
         QStringLiteral("acesso negado ou porta em uso"), QStringLiteral("arquivo ou pasta não existe"),
         QStringLiteral("Não foi possível conectar ao banco de dados: conexão recusada"),
         QStringLiteral("Conexão com o banco de dados perdida")},
        {"3", QStringLiteral("Connection refused"), QStringLiteral("The bound address is already in use"),
         QStringLiteral("access denied or port in use"), QStringLiteral("no such file or folder"),
         QStringLiteral("Could not connect to the database: connection refused"),
         QStringLiteral("Connection to the database lost")},
    };
    test::SerialFolder pastaSerial;
    test::PtyPair com5(pastaSerial.path(), QStringLiteral("COM5"));
    QTemporaryDir pasta;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.idioma);
        sessionRow("*BDE*LANGUAGE", c.idioma, 1);
        DBSync(nullptr, host, nullptr);

        TcpClient cliente;
        cliente.setHost(QStringLiteral("127.0.0.1"));
        cliente.setPort(freeTcpPort());
        QString erro;
        QObject::connect(&cliente, &TcpClient::errorOccurred, [&](const QString& m) { erro = m; });
        cliente.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !erro.isEmpty(); }, 10000));
        EXPECT_EQ(erro, c.recusada);
        cliente.close();

        TcpServer a, b;
        // Port 0 lets the system choose a free port, which b then asks for while a still holds it.
        a.setPort(0);
        a.open();
        b.setPort(a.listeningPort());
        EXPECT_EQ(messageOf([&] { b.open(); }),
                  QStringLiteral("Não foi possível aguardar conexões na porta %1 (%2)")
                      .arg(a.listeningPort())
                      .arg(c.emUso));

        SerialPort primeira, segunda;
        primeira.setPort(QStringLiteral("COM5"));
        segunda.setPort(QStringLiteral("COM5"));
        primeira.open();
        EXPECT_EQ(messageOf([&] { segunda.open(); }),
                  QStringLiteral("Não foi possível abrir a porta serial COM5 (%1)").arg(c.portaSerial));
        primeira.close();

        // O_CREAT makes the file but not its missing parent folder, so the open fails with ENOENT.
        const QByteArray arquivo = QFile::encodeName(pasta.filePath(QStringLiteral("nao_existe/etiqueta")));
        ASSERT_LT(::open(arquivo.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
        EXPECT_EQ(systemErrorText(errno), c.semPasta);

        db::Database recusado(QStringLiteral("Recusado"));
        recusado.setParams(
            {QStringLiteral("SERVER NAME=host=127.0.0.1 port=%1 dbname=korva connect_timeout=10")
                 .arg(freeTcpPort())});
        EXPECT_EQ(statementError(QStringLiteral("Recusado")), c.bancoRecusado);

        db::Database proprio(QStringLiteral("Proprio"));
        proprio.setParams({QStringLiteral("SERVER NAME=") + QString::fromStdString(plant.conninfo())});
        // This statement must succeed first, so that there is a live session whose backend PID can
        // be read below.
        EXPECT_EQ(statementError(QStringLiteral("Proprio")), QStringLiteral("(no error)"));
        // With a timeout in milliseconds, the call waits up to 20 s for the backend to end and
        // returns true once it has, so the next statement cannot run before the session is gone.
        ASSERT_EQ(plant.scalar("select pg_terminate_backend(" +
                               std::to_string(PQbackendPID(proprio.handle())) + ", 20000)"),
                  "t");
        EXPECT_EQ(statementError(QStringLiteral("Proprio")), c.bancoPerdido);
    }
}
