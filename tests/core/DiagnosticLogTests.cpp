#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/TarnwickPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utime.h>

using Tarnwick::Core::Exception;
using Tarnwick::Core::TarnwickLinks;
using Tarnwick::Core::TarnwickPaths;
using Tarnwick::Core::Diagnostics::DiagnosticLog;

namespace {

QString ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

void Touch(const QString& path, int ageSeconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const time_t when = time(nullptr) - ageSeconds;
    utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The log is process-wide: every test leaves it off.
class DiagnosticLogTest : public ::testing::Test {
protected:
    void TearDown() override { DiagnosticLog::TurnOff(); }
    QTemporaryDir dir_;
};

class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, const QByteArray& value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(DiagnosticLogSwitch, IsAskedForAcceptsOnlyTheFourWords)
{
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral(" On "), true}, {QStringLiteral("YES"), true}, {QStringLiteral("1"), true}, {QStringLiteral("tRuE"), true},
        {QStringLiteral("2"), false}, {QStringLiteral("enable"), false}, {QStringLiteral(""), false}, {std::nullopt, false},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DiagnosticLog::IsAskedFor(value), expected) << value.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(DiagnosticLogTest, TurnOnNamesTheFileWritesTheHeaderAndKeepsTheFirstPath)
{
    const auto path = DiagnosticLog::TurnOn(dir_.path());
    ASSERT_TRUE(path.has_value());
    const auto again = DiagnosticLog::TurnOn(dir_.filePath(QStringLiteral("elsewhere")));
    EXPECT_EQ(again, path);
    EXPECT_EQ(DiagnosticLog::CurrentPath(), path);
    EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("elsewhere"))).exists());

    const QString name = QFileInfo(*path).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + DiagnosticLog::AppName() + QStringLiteral("-\\d{8}-\\d{6}-\\d{3}-")
        + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("\\.log$")).match(name).hasMatch()) << name.toStdString();

    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("Opened with Authorization: Bearer abc.def"));
    DiagnosticLog::TurnOff();
    EXPECT_FALSE(DiagnosticLog::IsOn());
    EXPECT_EQ(DiagnosticLog::CurrentPath(), std::nullopt);

    const QStringList lines = ReadAll(*path).split(u'\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Tarnwick diagnostics log for ") + QCoreApplication::applicationName() + u' '));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d, process \\d+$")).match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^System: Linux .* \\((X64|Arm64|X86|Arm)\\), Qt ")).match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z \\[Sql\\] Opened with Authorization: \\*\\*\\*$"))
        .match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("Z [Log] Diagnostics turned off.")));
    EXPECT_EQ(lines[6], QString()); // every line ends with a line feed
}

TEST_F(DiagnosticLogTest, WriteAndErrorWhileOffTouchNothing)
{
    const QString folder = dir_.filePath(QStringLiteral("logs"));
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("nothing"));
    DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Open"), std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_FALSE(DiagnosticLog::IsOn());
}

TEST_F(DiagnosticLogTest, TurnOnPrunesOldLogsOfThisApplicationOnly)
{
    const QString app = DiagnosticLog::AppName();
    for (int i = 0; i < 11; ++i)
        Touch(dir_.filePath(app + QStringLiteral("-old%1.log").arg(i, 2, 10, QChar(u'0'))), 1000 + i * 10);
    Touch(dir_.filePath(QStringLiteral("crash-") + app + QStringLiteral("-x.log")), 5000);
    Touch(dir_.filePath(QStringLiteral("other.log")), 5000);
    Touch(dir_.filePath(app + QStringLiteral("-notes.txt")), 5000);

    const auto path = DiagnosticLog::TurnOn(dir_.path());
    ASSERT_TRUE(path);
    QStringList logs = QDir(dir_.path()).entryList({app + QStringLiteral("-*.log")}, QDir::Files, QDir::Name);
    EXPECT_EQ(logs.size(), 10);
    EXPECT_TRUE(logs.contains(QFileInfo(*path).fileName()));
    // The two oldest went.
    EXPECT_FALSE(logs.contains(app + QStringLiteral("-old10.log")));
    EXPECT_FALSE(logs.contains(app + QStringLiteral("-old09.log")));
    EXPECT_TRUE(logs.contains(app + QStringLiteral("-old08.log")));
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("crash-") + app + QStringLiteral("-x.log"))));
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("other.log"))));
    EXPECT_TRUE(QFile::exists(dir_.filePath(app + QStringLiteral("-notes.txt"))));
}

TEST_F(DiagnosticLogTest, CrashFilesCountUpAndHoldTheScrubbedTextExactly)
{
    const auto first = DiagnosticLog::SaveCrash(QStringLiteral("boom\nPassword=abc"), dir_.path());
    const auto second = DiagnosticLog::SaveCrash(QStringLiteral("again"), dir_.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const QRegularExpression name(QStringLiteral("^crash-") + DiagnosticLog::AppName() + QStringLiteral("-\\d{8}-\\d{6}-\\d{3}-\\d+-(\\d+)\\.log$"));
    const auto m1 = name.match(QFileInfo(*first).fileName());
    const auto m2 = name.match(QFileInfo(*second).fileName());
    ASSERT_TRUE(m1.hasMatch() && m2.hasMatch());
    EXPECT_EQ(m2.captured(1).toInt(), m1.captured(1).toInt() + 1);
    EXPECT_EQ(ReadAll(*first), QStringLiteral("boom\nPassword=***"));

    // A folder that cannot be made gives none.
    Touch(dir_.filePath(QStringLiteral("blocker")), 0);
    EXPECT_FALSE(DiagnosticLog::SaveCrash(QStringLiteral("x"), dir_.filePath(QStringLiteral("blocker/logs"))));
}

TEST_F(DiagnosticLogTest, TurnOnIntoAnUnusableFolderStaysOff)
{
    Touch(dir_.filePath(QStringLiteral("file")), 0);
    EXPECT_FALSE(DiagnosticLog::TurnOn(dir_.filePath(QStringLiteral("file/logs"))));
    EXPECT_FALSE(DiagnosticLog::IsOn());
}

TEST(DiagnosticLogDescribe, ListsInnerFailuresThenTheStack)
{
    std::exception_ptr failure;
    try {
        try {
            try {
                throw std::runtime_error("socket closed");
            } catch (...) {
                throw Exception(QStringLiteral("Token=abc could not be read."), std::current_exception());
            }
        } catch (...) {
            throw Exception(QStringLiteral("Compare failed."), std::current_exception());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const QStringList lines = DiagnosticLog::Describe(failure).split(u'\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Tarnwick.Core.Exception: Compare failed."));
    // An unquoted value may hold blanks: the mask runs to the end of the line.
    EXPECT_EQ(lines[1], QStringLiteral("  Inner: Tarnwick.Core.Exception: Token=***"));
    EXPECT_EQ(lines[2], QStringLiteral("  Inner: std.runtime_error: socket closed"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("   at ")));
}

TEST(DiagnosticLogNames, AppNameReplacesWhatIsNotALetterDigitOrDot)
{
    const QString saved = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("My App+2.0 ü"));
    EXPECT_EQ(DiagnosticLog::AppName(), QStringLiteral("My_App_2.0_ü"));
    QCoreApplication::setApplicationName(saved);
}

TEST(DiagnosticLogSwitch, EnvironmentTurnsTheLogOnAtFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so that the variable is read at its first use of the log.
    QTemporaryDir data;
    EnvironmentGuard xdg("XDG_DATA_HOME", data.path().toUtf8());
    EnvironmentGuard diag("TARNWICK_DIAGNOSTICS", " Yes ");
    EXPECT_EXIT(
        {
            DiagnosticLog::Write(QStringLiteral("Test"), QStringLiteral("hello"));
            const bool on = DiagnosticLog::IsOn();
            const bool inFolder = QDir(data.path() + QStringLiteral("/Tarnwick/logs")).entryList(QDir::Files).size() == 1;
            std::exit(on && inFolder ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TarnwickPaths, DataFolderIsAlwaysAbsolute)
{
    {
        EnvironmentGuard xdg("XDG_DATA_HOME", "/data/xdg");
        EXPECT_EQ(TarnwickPaths::AppDataFolder(), QStringLiteral("/data/xdg/Tarnwick"));
    }
    {
        EnvironmentGuard xdg("XDG_DATA_HOME", "relative/xdg");
        EnvironmentGuard home("HOME", "/home/ann");
        EXPECT_EQ(TarnwickPaths::AppDataFolder(), QStringLiteral("/home/ann/.local/share/Tarnwick"));
    }
    {
        // No usable HOME: the account's home folder from the password database.
        EnvironmentGuard xdg("XDG_DATA_HOME", QByteArray());
        EnvironmentGuard home("HOME", "not/absolute");
        const QString folder = TarnwickPaths::AppDataFolder();
        EXPECT_TRUE(folder.startsWith(u'/')) << folder.toStdString();
        EXPECT_TRUE(folder.endsWith(QStringLiteral("/.local/share/Tarnwick")));
    }
}

TEST(TarnwickLinks, SupportMailEncodesTheTrimmedSubject)
{
    const QString base = QStringLiteral("mailto:") + TarnwickLinks::SupportAddress();
    EXPECT_EQ(TarnwickLinks::SupportMail(), base);
    EXPECT_EQ(TarnwickLinks::SupportMail(QStringLiteral("   ")), base);
    EXPECT_EQ(TarnwickLinks::SupportMail(QStringLiteral("  Crash report  ")), base + QStringLiteral("?subject=Crash%20report"));
    EXPECT_EQ(TarnwickLinks::SupportMail(QStringLiteral("a&b=ü~._-")), base + QStringLiteral("?subject=a%26b%3D%C3%BC~._-"));
}
