// The one main of every test executable: a QApplication on the offscreen platform with
// a desktop-sized screen (unless the environment names another platform, as the
// screenshot runs under Xvfb do), then GoogleTest/GoogleMock.
#include "support/main/TestMain.h"

#include <QApplication>
#include <QDir>
#include <gmock/gmock.h>

namespace Tarnwick::Testing {

QString SourceDir()
{
    const QByteArray fromEnv = qgetenv("TARNWICK_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QStringLiteral(TARNWICK_TEST_SOURCE_DIR);
}

} // namespace Tarnwick::Testing

int main(int argc, char** argv)
{
    // The offscreen screen is a desktop's (1920 by 1200) rather than the platform's own
    // 800 by 600, so windows open at the sizes they ask for; the small screens are the
    // Xvfb runs'.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" + QDir(Tarnwick::Testing::SourceDir()).filePath(QStringLiteral("tests/support/main/offscreen-screen.json")).toLocal8Bit());
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnwickQuillfenTests"));
    return RUN_ALL_TESTS();
}
