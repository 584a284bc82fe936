// main() for test binaries that need Qt's application object: devices and sockets need its event
// loop, windows and the dialog service a QApplication.
#ifdef KORVA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <QDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Test discovery runs the binary at build time, where no display exists. KORVA_TEST_SCREEN=WxH
    // gives the offscreen platform one screen of that size, so windows maximize to it.
    QTemporaryFile tela(QDir::tempPath() + QStringLiteral("/korva-screen-XXXXXX.json"));
    int largura = 0, altura = 0;
    const char* medida = std::getenv("KORVA_TEST_SCREEN");
    if (medida && std::sscanf(medida, "%dx%d", &largura, &altura) == 2 && tela.open()) {
        tela.write(
            QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,)"
                           R"( "logicalDpi": 96, "dpr": 1}]})")
                .arg(largura)
                .arg(altura)
                .toUtf8());
        tela.flush();
        setenv("QT_QPA_PLATFORM", qPrintable(QStringLiteral("offscreen:configfile=") + tela.fileName()), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
