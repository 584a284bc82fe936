// Plays a line's serial or TCP scale, or its pre-label reader, for demos and end-to-end runs.
//
//   korva_scale_sim --serial PATH [--weight G] [--interval MS] [--unstable N] [--start C] [--end C]
//   korva_scale_sim --tcp PORT   [same options]
//   korva_scale_sim --reader PATH [--end C] [--labels 0000012345,0000012346] [--interval MS]
//
// The scale sends "ST,001250kg" frames ("S" stable, "U" unstable, grams in six digits from position 4),
// each between the start character (none by default) and the end character (13). The first N frames
// of every weight are unstable. Lines typed on standard input change the weight (grams) or, for the
// reader, are sent as pre-label codes; without --labels the reader only sends what is typed.
// SIGUSR1 makes the scale fall silent (no frames at all, as a cut cable), SIGUSR2 makes it speak again;
// each change is printed ("silent", "speaking").
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace {

class Output {
public:
    virtual ~Output() = default;
    virtual void send(const QByteArray& bytes) = 0;
};

class SerialOutput : public Output {
public:
    explicit SerialOutput(const QString& path) {
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite)) {
            std::cerr << "cannot open " << path.toStdString() << ": " << port_.errorString().toStdString()
                      << "\n";
            std::exit(1);
        }
    }
    void send(const QByteArray& bytes) override {
        port_.write(bytes);
        port_.flush();
    }

private:
    QSerialPort port_;
};

class TcpOutput : public Output {
public:
    explicit TcpOutput(quint16 port) {
        if (!server_.listen(QHostAddress::Any, port)) {
            std::cerr << "cannot listen on " << port << ": " << server_.errorString().toStdString() << "\n";
            std::exit(1);
        }
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                clients_.push_back(s);
                QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
                    std::erase(clients_, s);
                    s->deleteLater();
                });
            }
        });
    }
    void send(const QByteArray& bytes) override {
        for (QTcpSocket* s : clients_)
            s->write(bytes);
    }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> clients_;
};

volatile std::sig_atomic_t silent = 0;

extern "C" void onSilence(int signal) {
    silent = signal == SIGUSR1 ? 1 : 0;
}

QByteArray delimiter(int code) {
    return code > 0 ? QByteArray(1, char(code)) : QByteArray();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Scale and pre-label reader simulator"));
    cli.addHelpOption();
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Scale on this serial device."),
                                    QStringLiteral("path"));
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Scale listening on this TCP port."),
                                 QStringLiteral("port"));
    const QCommandLineOption reader(QStringLiteral("reader"), QStringLiteral("Reader on this serial device."),
                                    QStringLiteral("path"));
    const QCommandLineOption weight(QStringLiteral("weight"), QStringLiteral("Weight in grams."),
                                    QStringLiteral("grams"), QStringLiteral("1250"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Milliseconds between frames."), QStringLiteral("ms"),
                                      QStringLiteral("100"));
    const QCommandLineOption unstable(QStringLiteral("unstable"),
                                      QStringLiteral("Unstable frames after each weight change."),
                                      QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Start character code (0 = none)."), QStringLiteral("code"),
                                   QStringLiteral("0"));
    const QCommandLineOption end(QStringLiteral("end"), QStringLiteral("End character code (0 = none)."),
                                 QStringLiteral("code"), QStringLiteral("13"));
    const QCommandLineOption labels(QStringLiteral("labels"), QStringLiteral("Pre-label codes sent in turn."),
                                    QStringLiteral("list"));
    cli.addOptions({serial, tcp, reader, weight, interval, unstable, start, end, labels});
    cli.process(app);

    std::unique_ptr<Output> out;
    if (cli.isSet(serial))
        out = std::make_unique<SerialOutput>(cli.value(serial));
    else if (cli.isSet(tcp))
        out = std::make_unique<TcpOutput>(static_cast<quint16>(cli.value(tcp).toUInt()));
    else if (cli.isSet(reader))
        out = std::make_unique<SerialOutput>(cli.value(reader));
    else
        cli.showHelp(2);
    const bool isReader = cli.isSet(reader);
    const QByteArray head = delimiter(cli.value(start).toInt());
    const QByteArray tail = delimiter(cli.value(end).toInt());

    int grams = cli.value(weight).toInt();
    int unstableLeft = cli.value(unstable).toInt();
    const QStringList codes = cli.value(labels).split(QLatin1Char(','), Qt::SkipEmptyParts);
    qsizetype nextCode = 0;

    struct sigaction sa = {};
    sa.sa_handler = onSilence;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    std::sig_atomic_t wasSilent = 0;

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (silent != wasSilent) {
            wasSilent = silent;
            std::cout << (wasSilent ? "silent" : "speaking") << std::endl;
        }
        if (wasSilent) return;
        if (isReader) {
            if (codes.isEmpty()) return;
            out->send(head + codes[nextCode++ % codes.size()].toLatin1() + tail);
            return;
        }
        const char mark = unstableLeft > 0 ? 'U' : 'S';
        if (unstableLeft > 0) --unstableLeft;
        out->send(head + QByteArray(1, mark) + "T," + QByteArray::number(grams).rightJustified(6, '0') +
                  "kg" + tail);
    });
    timer.start(cli.value(interval).toInt());

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            return;
        }
        const QByteArray text = QByteArray::fromStdString(line).trimmed();
        if (text.isEmpty()) return;
        if (isReader) {
            out->send(head + text + tail);
        } else {
            grams = text.toInt();
            unstableLeft = cli.value(unstable).toInt();
        }
    });
    return app.exec();
}
