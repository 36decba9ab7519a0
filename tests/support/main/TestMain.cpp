// The one main of every test executable: a QApplication on the offscreen platform
// (unless the environment names another, as the screenshot runs under Xvfb do), then
// GoogleTest/GoogleMock.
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnwickQuillfenTests"));
    return RUN_ALL_TESTS();
}
