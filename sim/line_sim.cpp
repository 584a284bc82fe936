// Plays a packing line's box source for demos, commissioning and tests: the serial pre-label reader,
// the Aplipack controller (a TCP server the monitor connects to) or the Torfresma controller (a TCP
// client that sends box records to the monitor and waits for each reply). The scale is played by
// korva_scale_sim.
//
//   korva_line_sim reader    --serial PATH  [--message TEXT]... [--script FILE|-] [--interval MS]
//                            [--garbage-every N]
//   korva_line_sim aplipack  --listen PORT  [--message TEXT]... [--script FILE|-] [--interval MS]
//                            [--split MS | --bytes] [--join N]
//   korva_line_sim torfresma --connect HOST:PORT [--message TEXT]... [--script FILE|-]
//                            [--generate PRODUCT:FIRST:GRAMS[:PIECES] --count N] [--flat-out]
//                            [--resend N] [--drop-after N] [--split MS | --bytes | --join N]
//                            [--flood MB]
//
// Messages are sent in order: the --message options, then the script's lines ("-" reads standard input
// line by line, so a person can type them). Each message goes out in one write. The reader frames each
// pre-label with the start and end characters; controllers' messages carry no terminator. The
// Torfresma controller prints every reply as "reply <ms> ms <text>" (or "no reply <ms> ms"), reconnects
// when the monitor drops it, and with --count ends with a summary line of the rate and latencies.
// Fault drills: the reader sends a bad packet after every N messages (--garbage-every); the Torfresma
// controller sends a record that got no reply again, up to N times (--resend, as a real controller
// does), and drops its connection once right after sending its Nth record (--drop-after).
// What real controllers and TCP do to a stream: each record in two halves MS apart (--split), one byte
// per write (--bytes), N records in one write with their replies read together (--join), and a flood
// of MB megabytes that form no message before the records (--flood).
#include "platform/cp1252.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace {

void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

[[noreturn]] void fail(const QString& line) {
    std::cerr << line.toStdString() << std::endl;
    std::exit(1);
}

// The messages to send, one at a time: the given ones, then the script's lines.
class Messages {
public:
    Messages(QStringList given, const QString& script) : given_(std::move(given)) {
        if (script == QLatin1String("-")) {
            file_.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered); // a line as soon as it comes
        } else if (!script.isEmpty()) {
            file_.setFileName(script);
            if (!file_.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read ") + script);
        }
    }
    std::optional<QString> next() {
        if (next_ < given_.size()) return given_[next_++];
        while (file_.isOpen()) {
            const QByteArray line = file_.readLine();
            if (line.isEmpty()) break;
            const QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty()) return text;
        }
        return std::nullopt;
    }

private:
    QStringList given_;
    qsizetype next_ = 0;
    QFile file_;
};

QByteArray delimiter(int code) {
    return code > 0 ? QByteArray(1, char(code)) : QByteArray();
}

// What a dirty lens or a bad cable gives a reader: line noise, a cut read, two reads run together, a
// packet of the right length that is no pre-label. Each framed like a good packet.
QByteArray garbage(long long n) {
    switch (n % 4) {
    case 0: return QByteArray("\x01\xff\x7f\x80\x00\x1b[2J\xe9\x02", 11);
    case 1: return "00000100130";
    case 2: return "0000010013000000001R1005%0000010013000000002R1005%";
    default: return "ABCDEFGHI0000000001R1005%";
    }
}

int runReader(const QString& path, Messages& messages, int intervalMs, int start, int end, int garbageEvery,
              bool noise) {
    QSerialPort port;
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite))
        fail(QStringLiteral("cannot open ") + path + ": " + port.errorString());
    const auto send = [&](const QByteArray& bytes) {
        port.write(delimiter(start) + bytes + delimiter(end));
        port.waitForBytesWritten(2000);
        port.flush();
    };
    long long sent = 0, bad = 0;
    while (auto m = messages.next()) {
        if (noise) {
            // A burst a bad cable leaves, with no terminator, a while before the good packet.
            port.write(QByteArray("\x01\xff#noise", 8));
            port.waitForBytesWritten(2000);
            say(QStringLiteral("sent noise"));
            QThread::msleep(400);
        }
        send(korva::cp1252::encode(*m));
        say(QStringLiteral("sent ") + *m);
        QThread::msleep(intervalMs);
        if (garbageEvery > 0 && ++sent % garbageEvery == 0) {
            const QByteArray g = garbage(bad++);
            send(g);
            say(QStringLiteral("sent garbage ") + QString::fromLatin1(g.toHex()));
            QThread::msleep(intervalMs);
        }
    }
    return 0;
}

// How the controller cuts what it writes.
struct Escrita {
    int splitMs = -1;   // two halves this far apart
    bool bytes = false; // one byte per write
    int join = 1;       // records per write
    int floodMb = 0;    // megabytes of bytes that form no message, sent first
};

bool escrever(QTcpSocket& socket, const QByteArray& data, const Escrita& e) {
    if (e.bytes) {
        for (char ch : data) {
            socket.write(&ch, 1);
            if (!socket.waitForBytesWritten(2000)) return false;
            QThread::usleep(500);
        }
        return true;
    }
    if (e.splitMs >= 0) {
        const qsizetype half = data.size() / 2;
        socket.write(data.left(half));
        if (!socket.waitForBytesWritten(2000)) return false;
        QThread::msleep(e.splitMs);
        socket.write(data.mid(half));
        return socket.waitForBytesWritten(2000);
    }
    socket.write(data);
    return socket.waitForBytesWritten(2000);
}

int runAplipack(quint16 port, Messages& messages, int intervalMs, const Escrita& escrita) {
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, port))
        fail(QStringLiteral("cannot listen on %1: %2").arg(port).arg(server.errorString()));
    say(QStringLiteral("listening on %1").arg(server.serverPort()));
    QTcpSocket* client = nullptr;
    const auto connected = [&] {
        if (client && client->state() == QAbstractSocket::ConnectedState) return true;
        if (client) client->deleteLater();
        client = nullptr;
        while (!server.waitForNewConnection(1000)) {
        }
        client = server.nextPendingConnection();
        say(QStringLiteral("monitor connected"));
        return true;
    };
    while (auto m = messages.next()) {
        connected();
        // A controller that does not wait for the monitor: N messages may leave in one write.
        QStringList grupo{*m};
        while (grupo.size() < escrita.join)
            if (auto mais = messages.next())
                grupo << *mais;
            else
                break;
        escrever(*client, korva::cp1252::encode(grupo.join(QString())), escrita);
        for (const QString& g : grupo)
            say(QStringLiteral("sent ") + g);
        // Stay responsive to a disconnection while pausing.
        client->waitForReadyRead(intervalMs);
        client->readAll();
    }
    if (client) {
        client->disconnectFromHost();
        if (client->state() != QAbstractSocket::UnconnectedState) client->waitForDisconnected(1000);
    }
    return 0;
}

struct Endpoint {
    QString host;
    quint16 port = 0;
};

Endpoint endpointOf(const QString& text) {
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    if (!ok || port == 0 || port > 65535) fail(QStringLiteral("--connect wants HOST:PORT, not ") + text);
    return {text.left(colon), quint16(port)};
}

// Box records PRODUCT, FIRST, FIRST+1, ... with the same weight: "<product 9><pre-label
// 10>R10<pieces>%<grams>g".
std::function<std::optional<QString>()> generator(const QString& padrao, long long count) {
    const QStringList p = padrao.split(QLatin1Char(':'));
    if (p.size() < 3) fail(QStringLiteral("--generate wants PRODUCT:FIRST:GRAMS[:PIECES]"));
    const QString product = p[0].rightJustified(9, QLatin1Char('0'));
    const long long first = p[1].toLongLong();
    const QString grams = p[2];
    const QString pieces = (p.size() > 3 ? p[3] : QStringLiteral("1")).rightJustified(2, QLatin1Char('0'));
    auto n = std::make_shared<long long>(0);
    return [=]() -> std::optional<QString> {
        if (*n >= count) return std::nullopt;
        const QString label = QString::number(first + (*n)++).rightJustified(10, QLatin1Char('0'));
        return product + label + QStringLiteral("R10") + pieces + QLatin1Char('%') + grams + QLatin1Char('g');
    };
}

// The replies in a burst of read text: each starts with its status.
int respostasEm(const QString& texto) {
    return int(texto.count(QLatin1String("200: ")) + texto.count(QLatin1String("400: ")));
}

void inundar(QTcpSocket& socket, int megabytes) {
    const QByteArray bloco(64 * 1024, 'x');
    for (long long enviados = 0; enviados < megabytes * 1024LL * 1024; enviados += bloco.size()) {
        socket.write(bloco);
        if (!socket.waitForBytesWritten(10000)) break;
    }
    say(QStringLiteral("flooded %1 MB").arg(megabytes));
}

int runTorfresma(const Endpoint& to, const std::function<std::optional<QString>()>& next, int intervalMs,
                 int replyTimeoutMs, bool flatOut, bool summary, int resends, long long dropAfter,
                 const Escrita& escrita) {
    QTcpSocket socket;
    const auto connect = [&] {
        for (int tries = 0; socket.state() != QAbstractSocket::ConnectedState; ++tries) {
            socket.abort();
            socket.connectToHost(to.host, to.port);
            if (socket.waitForConnected(1000)) break;
            if (tries % 25 == 0)
                say(QStringLiteral("waiting for the monitor on %1:%2").arg(to.host).arg(to.port));
            QThread::msleep(200);
        }
        say(QStringLiteral("connected"));
    };
    std::vector<double> latencies;
    long long sent = 0;
    QElapsedTimer total;
    total.start();
    if (escrita.floodMb > 0) {
        connect();
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        inundar(socket, escrita.floodMb);
    }
    if (escrita.join > 1) {
        // N records in one write; their replies come in whatever reads they come.
        if (socket.state() != QAbstractSocket::ConnectedState) connect();
        for (;;) {
            QStringList grupo;
            while (grupo.size() < escrita.join)
                if (auto r = next())
                    grupo << *r;
                else
                    break;
            if (grupo.isEmpty()) break;
            socket.write(korva::cp1252::encode(grupo.join(QString())));
            socket.waitForBytesWritten(2000);
            for (const QString& r : grupo)
                say(QStringLiteral("sent ") + r);
            QString respostas;
            QElapsedTimer clock;
            clock.start();
            while (respostasEm(respostas) < grupo.size() && clock.elapsed() < replyTimeoutMs * grupo.size())
                if (socket.waitForReadyRead(200)) respostas += korva::cp1252::decode(socket.readAll());
            while (socket.waitForReadyRead(300))
                respostas += korva::cp1252::decode(socket.readAll());
            say(QStringLiteral("replies %1 ").arg(respostasEm(respostas)) + respostas);
        }
        socket.disconnectFromHost();
        return 0;
    }
    std::optional<QString> record;
    int tries = 0;
    while (true) {
        // A record that got no reply goes again while tries are left; otherwise the next one.
        if (!record || tries > resends) {
            record = next();
            tries = 0;
            if (!record) break;
        }
        ++tries;
        if (socket.state() != QAbstractSocket::ConnectedState) connect();
        socket.readAll(); // a late reply to an earlier record is not this one's
        QElapsedTimer clock;
        clock.start();
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (!escrever(socket, korva::cp1252::encode(*record), escrita)) {
            say(QStringLiteral("disconnected before sending ") + *record);
            continue;
        }
        if (tries == 1) ++sent;
        if (!flatOut || tries > 1) say(QString::fromLatin1(tries > 1 ? "sent again " : "sent ") + *record);
        if (sent == dropAfter && tries == 1) {
            socket.abort();
            say(QStringLiteral("dropped the connection"));
        }
        // A reply is whatever one read delivers; wait for the first bytes, then for the rest of a burst.
        // Its time ends with its last bytes, not with the wait that finds no more.
        QByteArray reply;
        double ms = 0;
        if (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(replyTimeoutMs)) {
            reply = socket.readAll();
            ms = clock.nsecsElapsed() / 1e6;
            while (socket.waitForReadyRead(5)) {
                reply += socket.readAll();
                ms = clock.nsecsElapsed() / 1e6;
            }
        } else {
            ms = clock.nsecsElapsed() / 1e6;
        }
        if (reply.isEmpty()) {
            say(QStringLiteral("no reply %1 ms").arg(ms, 0, 'f', 1) +
                (socket.state() == QAbstractSocket::ConnectedState ? QString()
                                                                   : QStringLiteral(" (disconnected)")));
        } else {
            latencies.push_back(ms);
            say(QStringLiteral("reply %1 ms ").arg(ms, 0, 'f', 1) + korva::cp1252::decode(reply));
            record.reset();
        }
        if (!flatOut) QThread::msleep(intervalMs);
    }
    if (summary) {
        const double seconds = total.nsecsElapsed() / 1e9;
        std::sort(latencies.begin(), latencies.end());
        const auto pct = [&](double p) {
            return latencies.empty()
                       ? 0.0
                       : latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))];
        };
        say(QStringLiteral("summary boxes %1 replies %2 seconds %3 boxes_per_minute %4 p50_ms %5 p99_ms %6")
                .arg(sent)
                .arg(latencies.size())
                .arg(seconds, 0, 'f', 3)
                .arg(seconds > 0 ? latencies.size() * 60 / seconds : 0.0, 0, 'f', 1)
                .arg(pct(0.5), 0, 'f', 1)
                .arg(pct(0.99), 0, 'f', 1));
    }
    socket.disconnectFromHost();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Packing line simulator: the serial pre-label reader, the Aplipack controller or the Torfresma "
        "controller. Messages come from --message, then --script (\"-\" for standard input)."));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("reader, aplipack or torfresma"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Reader: the serial device."),
                                    QStringLiteral("path"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Aplipack: TCP port to listen on (0 picks one; printed)."),
                                    QStringLiteral("port"));
    const QCommandLineOption connect(QStringLiteral("connect"),
                                     QStringLiteral("Torfresma: the monitor's HOST:PORT."),
                                     QStringLiteral("to"));
    const QCommandLineOption message(
        QStringLiteral("message"), QStringLiteral("A message to send (repeatable)."), QStringLiteral("text"));
    const QCommandLineOption script(QStringLiteral("script"),
                                    QStringLiteral("File of messages, one a line; \"-\" is standard input."),
                                    QStringLiteral("file"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Milliseconds between messages."), QStringLiteral("ms"),
                                      QStringLiteral("500"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Reader: start character code (0 = none)."),
                                   QStringLiteral("code"), QStringLiteral("0"));
    const QCommandLineOption end(QStringLiteral("end"),
                                 QStringLiteral("Reader: end character code (0 = none)."),
                                 QStringLiteral("code"), QStringLiteral("13"));
    const QCommandLineOption generate(
        QStringLiteral("generate"),
        QStringLiteral(
            "Torfresma: records of product PRODUCT for pre-labels FIRST, FIRST+1, ... (with --count)."),
        QStringLiteral("PRODUCT:FIRST:GRAMS[:PIECES]"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Torfresma: number of records to generate."),
                                   QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption flatOut(
        QStringLiteral("flat-out"),
        QStringLiteral("Torfresma: send each record as soon as the previous reply came; "
                       "print only replies and a summary."));
    const QCommandLineOption replyTimeout(QStringLiteral("reply-timeout"),
                                          QStringLiteral("Torfresma: milliseconds to wait for a reply."),
                                          QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption garbageEvery(
        QStringLiteral("garbage-every"), QStringLiteral("Reader: a bad packet after every N messages."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption resend(
        QStringLiteral("resend"), QStringLiteral("Torfresma: send a record that got no reply again, up to N times."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption dropAfter(
        QStringLiteral("drop-after"),
        QStringLiteral("Torfresma: drop the connection once, right after sending the Nth record."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption split(
        QStringLiteral("split"),
        QStringLiteral("Torfresma and Aplipack: each record in two halves MS apart."), QStringLiteral("ms"));
    const QCommandLineOption bytes(QStringLiteral("bytes"),
                                   QStringLiteral("Torfresma and Aplipack: one byte per write."));
    const QCommandLineOption join(
        QStringLiteral("join"),
        QStringLiteral("Torfresma and Aplipack: N records in one write, their replies read together."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption flood(QStringLiteral("flood"),
                                   QStringLiteral("Torfresma: first send MB megabytes that form no message."),
                                   QStringLiteral("mb"), QStringLiteral("0"));
    const QCommandLineOption noise(
        QStringLiteral("noise"),
        QStringLiteral("Reader: before each message, line noise with no terminator."));
    cli.addOptions({serial,    listen,   connect, message, script,       interval,     start,
                    end,       generate, count,   flatOut, replyTimeout, garbageEvery, resend,
                    dropAfter, split,    bytes,   join,    flood,        noise});
    cli.process(app);

    const QStringList args = cli.positionalArguments();
    const QString mode = args.value(0);
    Messages messages(cli.values(message), cli.value(script));
    const int pause = cli.value(interval).toInt();
    if (mode == QLatin1String("reader")) {
        if (!cli.isSet(serial)) cli.showHelp(2);
        return runReader(cli.value(serial), messages, pause, cli.value(start).toInt(), cli.value(end).toInt(),
                         cli.value(garbageEvery).toInt(), cli.isSet(noise));
    }
    if (mode == QLatin1String("aplipack")) {
        if (!cli.isSet(listen)) cli.showHelp(2);
        return runAplipack(quint16(cli.value(listen).toUInt()), messages, pause,
                           Escrita{cli.isSet(split) ? cli.value(split).toInt() : -1, cli.isSet(bytes),
                                   std::max(1, cli.value(join).toInt()), 0});
    }
    if (mode == QLatin1String("torfresma")) {
        if (!cli.isSet(connect)) cli.showHelp(2);
        std::function<std::optional<QString>()> next = [&] { return messages.next(); };
        if (cli.isSet(generate)) next = generator(cli.value(generate), cli.value(count).toLongLong());
        return runTorfresma(endpointOf(cli.value(connect)), next, pause, cli.value(replyTimeout).toInt(),
                            cli.isSet(flatOut), cli.isSet(count) || cli.isSet(flatOut),
                            cli.value(resend).toInt(), cli.value(dropAfter).toLongLong(),
                            Escrita{cli.isSet(split) ? cli.value(split).toInt() : -1, cli.isSet(bytes),
                                    std::max(1, cli.value(join).toInt()), cli.value(flood).toInt()});
    }
    cli.showHelp(2);
}
