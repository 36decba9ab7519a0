#include "core/Exception.h"
#include "desktop/Diagnostics/CrashHandler.h"
#include "desktop/Diagnostics/CrashReport.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/Views/CrashWindow.h"
#include "desktop/Views/WindowTracker.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "support/widgets/WidgetTestKit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

using namespace Tarnwick;
using Core::OptionalText;
using Desktop::Diagnostics::CrashHandler;
using Desktop::Diagnostics::CrashReport;
using Desktop::Views::CrashWindow;
using Desktop::Views::WindowTracker;

namespace {

const QString AppName = QStringLiteral("Tarnwick Quillfen");

std::exception_ptr Failure(const QString& message)
{
    return std::make_exception_ptr(Core::InvalidOperationException(message));
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A data folder of its own for each test, so reports and markers land in a temporary
// folder and never in the user's.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldData_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    }
    void TearDown() override
    {
        for (CrashWindow* window : Testing::VisibleWindows<CrashWindow>())
            window->close();
        Testing::WaitUntil([] { return !CrashHandler::IsShowing(); });
        qputenv("XDG_DATA_HOME", oldData_);
    }
    QString Logs() const { return QDir(data.path()).filePath(QStringLiteral("Tarnwick/logs")); }

    QTemporaryDir data;

private:
    QByteArray oldData_;
};

} // namespace

TEST(CrashReportText, HoldsTheSevenLinesThenTheFailure)
{
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5, 678), QTimeZone(2 * 3600));
    for (const bool kept : {true, false}) {
        const QString report = CrashReport::Build(AppName, Failure(QStringLiteral("The list ran dry.")), time, kept);
        const QStringList lines = report.split(u'\n');
        ASSERT_GE(lines.size(), 8) << report.toStdString();
        EXPECT_EQ(lines[0], AppName + QStringLiteral(" unknown"));
        EXPECT_EQ(lines[1], QStringLiteral("When: 2026-01-02 03:04:05 +02:00"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("System: "))) << lines[2].toStdString();
        EXPECT_EQ(lines[3], kept ? QStringLiteral("Where: the screen's thread; the app kept going")
                                 : QStringLiteral("Where: a background thread; the app had to close"));
        EXPECT_EQ(lines[4], QStringLiteral("Diagnostics log: off"));
        EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Support: ")) && lines[5].contains(u'@')) << lines[5].toStdString();
        EXPECT_EQ(lines[6], QString());
        EXPECT_TRUE(lines[7].contains(QStringLiteral("The list ran dry."))) << lines[7].toStdString();
        EXPECT_TRUE(report.endsWith(u'\n'));
    }
}

TEST(CrashReportText, MasksSecretsAndNamesTheOpenLog)
{
    QTemporaryDir logs;
    const OptionalText logPath = Core::Diagnostics::DiagnosticLog::TurnOn(logs.path());
    ASSERT_TRUE(logPath);
    const QString report = CrashReport::Build(AppName,
        Failure(QStringLiteral("Could not open Server=db1;User ID=sa;Password=hunter2;Encrypt=True")), QDateTime::currentDateTime(), true);
    Core::Diagnostics::DiagnosticLog::TurnOff();
    EXPECT_FALSE(report.contains(QStringLiteral("hunter2"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Server=db1"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Diagnostics log: ") + *logPath + u'\n'));
}

TEST(CrashReportText, VersionAndOffsetForms)
{
    const struct {
        QString version;
        OptionalText expected;
    } versions[] = {
        {QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3")},
        {QStringLiteral("0.1"), QStringLiteral("0.1.0")},
        {QString(), std::nullopt},
        {QStringLiteral("beta"), std::nullopt},
    };
    const QString saved = QCoreApplication::applicationVersion();
    for (const auto& v : versions) {
        QCoreApplication::setApplicationVersion(v.version);
        EXPECT_EQ(CrashReport::Version(), v.expected) << v.version.toStdString();
    }
    QCoreApplication::setApplicationVersion(saved);

    const QDateTime west(QDate(2026, 7, 1), QTime(23, 59, 59), QTimeZone(-(5 * 3600 + 30 * 60)));
    EXPECT_EQ(CrashReport::TimeText(west), QStringLiteral("2026-07-01 23:59:59 -05:30"));
}

TEST_F(CrashTest, MarkerOnlyWhenTheProcessEndsAndTakenOnce)
{
    const OptionalText folder = Logs();
    const QString kept = CrashHandler::Save(AppName, Failure(QStringLiteral("Kept going.")), true, folder);
    EXPECT_TRUE(kept.contains(QStringLiteral("Kept going.")));
    EXPECT_FALSE(QFile::exists(CrashHandler::LastCrashFile(folder)));

    const QString ended = CrashHandler::Save(AppName, Failure(QStringLiteral("Had to close.")), false, folder);
    ASSERT_TRUE(QFile::exists(CrashHandler::LastCrashFile(folder)));
    EXPECT_TRUE(CrashHandler::LastCrashFile(folder).endsWith(
        QStringLiteral("/last-crash-") + Core::Diagnostics::DiagnosticLog::AppName() + QStringLiteral(".txt")));
    const QString reportPath = ReadFile(CrashHandler::LastCrashFile(folder));
    EXPECT_FALSE(reportPath.endsWith(u'\n'));
    EXPECT_EQ(ReadFile(reportPath), ended);

    // A marker with a trailing line break still finds its report.
    QFile marker(CrashHandler::LastCrashFile(folder));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write((reportPath + QStringLiteral("\r\n")).toUtf8());
    marker.close();
    EXPECT_EQ(CrashHandler::TakeLastCrash(folder), OptionalText(ended));
    EXPECT_FALSE(QFile::exists(CrashHandler::LastCrashFile(folder)));
    EXPECT_EQ(CrashHandler::TakeLastCrash(folder), std::nullopt);

    // A marker whose report has gone is dropped without a report.
    CrashHandler::Save(AppName, Failure(QStringLiteral("Gone.")), false, folder);
    QFile::remove(ReadFile(CrashHandler::LastCrashFile(folder)));
    EXPECT_EQ(CrashHandler::TakeLastCrash(folder), std::nullopt);
    EXPECT_FALSE(QFile::exists(CrashHandler::LastCrashFile(folder)));
}

TEST_F(CrashTest, ScreenFailureOpensOneWindowOverTheLastOpenWindow)
{
    WindowTracker::Instance();
    QWidget main;
    WindowTracker::Instance().SetMainWindow(&main);
    main.show();
    QWidget dialog(&main, Qt::Dialog);
    dialog.show();

    EXPECT_TRUE(CrashHandler::OnScreenError(Failure(QStringLiteral("First."))));
    CrashWindow* window = Testing::FindDialog<CrashWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &dialog);
    EXPECT_TRUE(window->HeadingText()->text().endsWith(QStringLiteral(" hit a problem it did not expect")));
    EXPECT_TRUE(window->DetailsBox()->toPlainText().contains(QStringLiteral("Where: the screen's thread; the app kept going")));
    EXPECT_FALSE(QFile::exists(CrashHandler::LastCrashFile(std::nullopt)));

    // A second failure while the window is open is saved but opens nothing more.
    EXPECT_TRUE(CrashHandler::OnScreenError(Failure(QStringLiteral("Second."))));
    Testing::PumpEvents();
    EXPECT_EQ(Testing::VisibleWindows<CrashWindow>().size(), 1);
    EXPECT_EQ(QDir(Logs()).entryList({QStringLiteral("crash-*.log")}, QDir::Files).size(), 2);

    Testing::PressKey(window, Qt::Key_Escape);
    ASSERT_TRUE(Testing::WaitUntil([] { return !CrashHandler::IsShowing(); }));
    EXPECT_TRUE(Testing::VisibleWindows<CrashWindow>().isEmpty());
    WindowTracker::Instance().SetMainWindow(nullptr);
}

TEST_F(CrashTest, EventAndCommandFailuresReachTheCrashWindow)
{
    QWidget main;
    WindowTracker::Instance().SetMainWindow(&main);
    main.show();

    EXPECT_FALSE(CrashHandler::Deliver([]() -> bool { throw std::runtime_error("event handler broke"); }));
    CrashWindow* window = Testing::FindDialog<CrashWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->DetailsBox()->toPlainText().contains(QStringLiteral("event handler broke")));
    window->OnClose();
    ASSERT_TRUE(Testing::WaitUntil([] { return !CrashHandler::IsShowing(); }));

    CrashHandler::Attach(AppName);
    Desktop::ViewModels::Command broken([] { throw Core::InvalidOperationException(QStringLiteral("The command broke.")); });
    broken.Execute();
    window = Testing::FindDialog<CrashWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->DetailsBox()->toPlainText().contains(QStringLiteral("The command broke.")));
    Desktop::ViewModels::CommandFailures::SetHandler({});
    std::set_terminate(nullptr);
    WindowTracker::Instance().SetMainWindow(nullptr);
}

TEST_F(CrashTest, WindowCopiesMailsAndClosesWithoutAResult)
{
    QWidget main;
    main.show();
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    CrashWindow window(&main, AppName, QStringLiteral("Report text\nsecond line"), true);
    QCoreApplication::setApplicationVersion(saved);
    EXPECT_EQ(window.MailSubject(), QStringLiteral("Tarnwick Quillfen  crash"));
    EXPECT_EQ(window.windowTitle(), AppName);
    EXPECT_TRUE(window.HeadingText()->text().endsWith(QStringLiteral(" closed unexpectedly last time")));
    EXPECT_TRUE(window.NoteText()->text().startsWith(QStringLiteral("Here is what happened. To help us fix it")));
    auto shown = Testing::Start(window.ShowModalAsync());
    Testing::PumpEvents();
    EXPECT_EQ(window.width(), 680);

    ASSERT_TRUE(Testing::ClickButton(&window, QStringLiteral("Copy details")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Report text\nsecond line"));
    EXPECT_EQ(window.StatusText()->text(), QStringLiteral("Copied."));

    Testing::LinkCatcher links;
    ASSERT_TRUE(Testing::ClickButton(&window, QStringLiteral("Email support")));
    ASSERT_EQ(links.Opened().size(), 1);
    EXPECT_EQ(links.Opened()[0].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(links.Opened()[0].toString(QUrl::FullyEncoded).endsWith(QStringLiteral("?subject=Tarnwick%20Quillfen%20%20crash")))
        << links.Opened()[0].toString().toStdString();

    // Enter presses Close, the one default button; closing gives no result.
    Testing::PressKey(&window, Qt::Key_Return);
    EXPECT_EQ(shown.Result(), std::nullopt);
}

TEST(CrashHandlerDeathTest, BackgroundFailureLeavesTheMarkerAndShowsAtTheNextStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again from the top: it finds the data folder that
    // the parent chose in the environment it inherited, instead of making its own.
    const char* const shared = "TARNWICK_TEST_CRASH_DATA";
    std::unique_ptr<QTemporaryDir> data;
    if (qEnvironmentVariableIsEmpty(shared)) {
        data = std::make_unique<QTemporaryDir>();
        qputenv(shared, data->path().toLocal8Bit());
    }
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", qgetenv(shared));

    // A failure on the screen's thread with no window to show it ends the process too,
    // leaving its marker.
    EXPECT_DEATH(
        {
            WindowTracker::Instance().SetMainWindow(nullptr);
            CrashHandler::Deliver([]() -> bool { throw Core::InvalidOperationException(QStringLiteral("No window to show this.")); });
        },
        "");
    ASSERT_TRUE(QFile::exists(CrashHandler::LastCrashFile(std::nullopt)));
    EXPECT_TRUE(ReadFile(ReadFile(CrashHandler::LastCrashFile(std::nullopt))).contains(QStringLiteral("No window to show this.")));

    EXPECT_DEATH(
        {
            CrashHandler::Attach(AppName);
            std::thread worker([] { throw Core::InvalidOperationException(QStringLiteral("The worker lost its way.")); });
            worker.join();
        },
        "");
    const QString marker = CrashHandler::LastCrashFile(std::nullopt);
    ASSERT_TRUE(QFile::exists(marker)) << marker.toStdString();
    const QString report = ReadFile(ReadFile(marker));
    EXPECT_TRUE(report.contains(QStringLiteral("Where: a background thread; the app had to close"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("The worker lost its way.")));

    // The next start: the report shows once the main window is open, and only once.
    QWidget main;
    WindowTracker::Instance().SetMainWindow(&main);
    CrashHandler::Attach(AppName);
    Testing::PumpEvents();
    EXPECT_TRUE(Testing::VisibleWindows<CrashWindow>().isEmpty());
    main.show();
    CrashWindow* window = Testing::FindDialog<CrashWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &main);
    EXPECT_EQ(window->HeadingText()->text(), AppName + QStringLiteral(" closed unexpectedly last time"));
    EXPECT_EQ(window->DetailsBox()->toPlainText(), report);
    EXPECT_FALSE(QFile::exists(marker));
    window->close();
    Testing::WaitUntil([] { return !CrashHandler::IsShowing(); });
    WindowTracker::Instance().SetMainWindow(nullptr);
    Desktop::ViewModels::CommandFailures::SetHandler({});
    std::set_terminate(nullptr);
    qputenv("XDG_DATA_HOME", oldData);
    qunsetenv(shared);
}
