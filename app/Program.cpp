#include "app/Program.h"

#include "app/App.h"

#include "sql/SqlConnection.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {

namespace {

// Qt's messages below warning are chatter; the rest go to standard error, where a user
// who started the application from a terminal sees them. A fatal message still ends
// the process after this (Qt aborts).
void WarningsToStandardError(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace

void Program::SetVersion()
{
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
}

QString Program::LoadInterFont()
{
    QString family;
    for (const char* face : {"Regular", "Italic", "Medium", "SemiBold", "Bold"}) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Inter-%1.otf").arg(QLatin1String(face)));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    return family;
}

std::unique_ptr<App> Program::BuildApp(int& argc, char** argv)
{
    qInstallMessageHandler(&WarningsToStandardError);
    auto app = std::make_unique<App>(argc, argv);
    SetVersion();
    const QString inter = LoadInterFont();
    if (!inter.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamilies({inter});
        QApplication::setFont(font);
    }
    app->Initialize();
    return app;
}

int Program::Main(int argc, char** argv)
{
    int code = 1;
    {
        const std::unique_ptr<App> app = BuildApp(argc, argv);
        if (app->OnFrameworkInitializationCompleted()) {
            code = App::exec();
            app->Shutdown();
        }
    }
    End(code);
}

void Program::End(int code)
{
    if (Sql::SqlConnection::WaitForAbandonedCalls(std::chrono::milliseconds(QuitWaitMs)))
        std::exit(code);
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
