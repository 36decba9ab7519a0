#include "core/Diagnostics/DiagnosticCredential.h"
#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/AzureCliCredential.h"

#include "support/core/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;
using Tarnwick::Core::ArgumentException;
using Tarnwick::Core::Exception;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::SharedList;
using Tarnwick::Core::Diagnostics::DiagnosticCredential;
using Tarnwick::Core::Identity::AccessToken;
using Tarnwick::Core::Identity::AuthenticationFailedException;
using Tarnwick::Core::Identity::AzureCliCredential;
using Tarnwick::Core::Identity::TokenCredential;
using Tarnwick::Core::Identity::TokenRequestContext;
using Tarnwick::Testing::LogCapture;

namespace {

const QString Canary = QStringLiteral("canary-az-token-9917");

TokenRequestContext Request(std::optional<QString> tenant = std::nullopt,
    QString scope = QStringLiteral("https://management.azure.com/.default"))
{
    return {SharedList<QString>::Of({scope}), tenant};
}

// A folder holding a fake "az" (a shell script with the given body) that records its
// arguments, one a line ("args"), its process id ("pid"), what its input is ("stdin")
// and its process group and session ("group"), and the environment whose PATH is that
// folder and the system's tools.
class FakeAz {
public:
    explicit FakeAz(const QByteArray& body)
    {
        QFile script(folder_.filePath(QStringLiteral("az")));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\ncd \"" + folder_.path().toUtf8() + "\"\necho $$ > pid\n"
                     "for a in \"$@\"; do echo \"$a\"; done > args\n"
                     "readlink /proc/$$/fd/0 > stdin\n"
                     "cut -d' ' -f5,6 /proc/$$/stat > group\n"
            + body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Record(const QString& name) const
    {
        QFile file(folder_.filePath(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }
    // Whether the process whose id the file holds still runs (a zombie no longer does:
    // whoever adopted it may never reap it).
    bool Runs(const QString& pidFile) const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(Record(pidFile)));
        if (Record(pidFile).isEmpty() || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray state = stat.readAll().split(')').last().trimmed().left(1);
        return state != "Z" && state != "X";
    }
    // Whether it has ended, or ends within three seconds (a killed process dies soon
    // after the signal, not with it).
    bool Ends(const QString& pidFile) const
    {
        for (int i = 0; i < 60 && Runs(pidFile); ++i)
            std::this_thread::sleep_for(50ms);
        return !Runs(pidFile);
    }
    QProcessEnvironment Environment(bool withAz = true) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), (withAz ? folder_.path() + QLatin1Char(':') : QString()) + QStringLiteral("/usr/bin:/bin"));
        return environment;
    }
    std::optional<QStringList> Arguments() const
    {
        QFile file(folder_.filePath(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
private:
    QTemporaryDir folder_;
};

} // namespace

TEST(AzureCliCredential, AsksAzForTheResourceAndReadsEitherExpiry)
{
    struct Case {
        const char* what;
        QByteArray answer;
        std::optional<QString> tenant;
        QStringList arguments;
        QDateTime expiry;
    };
    const QStringList base = {"account", "get-access-token", "--output", "json", "--resource", "https://management.azure.com"};
    const QDateTime local(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    const Case cases[] = {
        {"Unix seconds, home tenant", R"({"accessToken":"canary-az-token-9917","expiresOn":"2000-01-01 00:00:00.000000","expires_on":1900000000})",
            std::nullopt, base, QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC)},
        {"blank tenant is the home tenant", R"({"accessToken":"canary-az-token-9917","expires_on":"1900000000"})",
            QStringLiteral(" "), base, QDateTime::fromSecsSinceEpoch(1900000000, Qt::UTC)},
        {"local time only, a tenant", R"({"accessToken":"canary-az-token-9917","expiresOn":"2031-05-06 07:08:09.123456"})",
            QStringLiteral("contoso.onmicrosoft.com"), base + QStringList{"--tenant", "contoso.onmicrosoft.com"}, local.toUTC()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAz az("echo '" + c.answer + "'\n");
        const AccessToken got = AzureCliCredential(az.Environment()).GetToken(Request(c.tenant), {});
        EXPECT_EQ(got.Token, Canary);
        EXPECT_EQ(got.ExpiresOn, c.expiry);
        EXPECT_EQ(az.Arguments(), c.arguments);
    }
}

TEST(AzureCliCredential, FailuresSayWhatToDo)
{
    const QString longLine = QString(400, QLatin1Char('e'));
    struct Case {
        const char* what;
        QByteArray body;
        bool installed;
        QString message;
    };
    const Case cases[] = {
        {"not installed", "", false,
            QStringLiteral("az (the Azure command-line tool) was not found. Install it, or turn off \"Use az login\" in Settings.")},
        {"not signed in", "echo \"ERROR: Please run 'az login' to setup account.\" >&2; exit 1\n", true,
            QStringLiteral("az login has not been run or has expired. Run az login in a terminal.")},
        {"other failure, last line cut", "echo 'first line' >&2; echo '" + longLine.toUtf8() + "' >&2; echo >&2; exit 2\n", true,
            QStringLiteral("az could not give a token: ") + longLine.left(300)},
        {"no token", "echo '{\"tokenType\":\"Bearer\"}'\n", true, QStringLiteral("az gave an answer that holds no token.")},
        {"not JSON", "echo 'accessToken canary-az-token-9917'\n", true, QStringLiteral("az gave an answer that holds no token.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAz az(c.body);
        try {
            AzureCliCredential(az.Environment(c.installed)).GetToken(Request(), {});
            ADD_FAILURE() << "no failure";
        } catch (const AuthenticationFailedException& failure) {
            EXPECT_EQ(failure.Message().toStdString(), c.message.toStdString());
            EXPECT_FALSE(failure.Message().contains(Canary));
        }
    }
}

TEST(AzureCliCredential, BadValuesNeverStartIt)
{
    FakeAz az("echo '{}'\n");
    const std::pair<TokenRequestContext, QString> cases[] = {
        {Request(QStringLiteral("-x")), QStringLiteral("TenantId")},
        {Request(QStringLiteral("a b")), QStringLiteral("TenantId")},
        {Request(QStringLiteral("t;rm")), QStringLiteral("TenantId")},
        {Request(std::nullopt, QStringLiteral("--debug")), QStringLiteral("Scopes")},
        {Request(std::nullopt, QStringLiteral("https://x/ y")), QStringLiteral("Scopes")},
        {Request(std::nullopt, QString()), QStringLiteral("Scopes")},
    };
    for (const auto& [request, argument] : cases) {
        try {
            AzureCliCredential(az.Environment()).GetToken(request, {});
            ADD_FAILURE() << "no failure for " << argument.toStdString();
        } catch (const ArgumentException& failure) {
            EXPECT_EQ(failure.ArgumentName(), argument);
        }
    }
    EXPECT_EQ(az.Arguments(), std::nullopt);
}

TEST(AzureCliCredential, RunsWithoutInputInASessionOfItsOwn)
{
    // A prompt would read the input, and wait out the time-out if there were one to read.
    FakeAz az("read -r answer && exit 3\necho '{\"accessToken\":\"canary-az-token-9917\",\"expires_on\":1900000000}'\n");
    EXPECT_EQ(AzureCliCredential(az.Environment(), 10s).GetToken(Request(), {}).Token, Canary);
    EXPECT_EQ(az.Record(QStringLiteral("stdin")), QStringLiteral("/dev/null"));
    const QString pid = az.Record(QStringLiteral("pid"));
    EXPECT_EQ(az.Record(QStringLiteral("group")), pid + QLatin1Char(' ') + pid) << "az leads a process group and session of its own";
}

TEST(AzureCliCredential, TimeOutAndCancelEndAzAndItsChildren)
{
    // az is often a wrapper script whose child does the work.
    FakeAz az("sleep 30 &\necho $! > grandchild\nwait\n");
    try {
        AzureCliCredential(az.Environment(), 1s).GetToken(Request(), {});
        ADD_FAILURE() << "no time-out";
    } catch (const AuthenticationFailedException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("az did not give a token within 1 seconds."));
    }
    EXPECT_TRUE(az.Ends(QStringLiteral("pid")));
    EXPECT_TRUE(az.Ends(QStringLiteral("grandchild"))) << "the wrapper's child outlived the time-out";

    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel.request_stop();
    });
    EXPECT_THROW(AzureCliCredential(az.Environment()).GetToken(Request(), cancel.get_token()), OperationCanceled);
    canceller.join();
    EXPECT_TRUE(az.Ends(QStringLiteral("pid")));
    EXPECT_TRUE(az.Ends(QStringLiteral("grandchild"))) << "the wrapper's child outlived the cancel";
}

namespace {
// The inner credential of the log tests: a fixed answer, a failure or a cancel.
class ScriptedCredential : public TokenCredential {
public:
    enum class Outcome { Token, Failure, Cancel } outcome = Outcome::Token;
    AccessToken GetToken(const TokenRequestContext&, Tarnwick::Core::CancellationToken) override
    {
        if (outcome == Outcome::Failure)
            throw AuthenticationFailedException(QStringLiteral("az login has not been run or has expired. Run az login in a terminal."));
        if (outcome == Outcome::Cancel)
            throw OperationCanceled();
        return {Canary, QDateTime(QDate(2031, 5, 6), QTime(14, 3, 7), Qt::UTC)};
    }
};
} // namespace

TEST(DiagnosticCredential, LogsEachTokenButNeverItNorACancel)
{
    auto inner = std::make_shared<ScriptedCredential>();
    DiagnosticCredential credential(inner, QStringLiteral("az login"));
    static const QRegularExpression ms(QStringLiteral(" in \\d+ ms"));
    {
        LogCapture log;
        EXPECT_EQ(credential.GetToken(Request(QStringLiteral(" ")), {}).Token, Canary);
        credential.GetToken(Request(QStringLiteral("t1")), {});
        QStringList entries = log.Entries(QStringLiteral("Token"));
        entries.replaceInStrings(ms, QStringLiteral(" in N ms"));
        EXPECT_EQ(entries.join(QLatin1Char('\n')).toStdString(),
            "Got a token for https://management.azure.com/.default in the home tenant with az login in N ms, good until 14:03:07 UTC\n"
            "Got a token for https://management.azure.com/.default in tenant t1 with az login in N ms, good until 14:03:07 UTC");
        EXPECT_FALSE(log.Text().contains(Canary));
    }
    {
        LogCapture log;
        inner->outcome = ScriptedCredential::Outcome::Failure;
        EXPECT_THROW(credential.GetToken(Request(), {}), AuthenticationFailedException);
        const QStringList entries = log.Entries(QStringLiteral("Token"));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_TRUE(entries[0].startsWith(QStringLiteral(
            "A token for https://management.azure.com/.default in the home tenant with az login failed: "
            "Tarnwick.Core.Identity.AuthenticationFailedException: az login has not been run")))
            << entries[0].toStdString();
    }
    {
        LogCapture log;
        inner->outcome = ScriptedCredential::Outcome::Cancel;
        EXPECT_THROW(credential.GetToken(Request(), {}), OperationCanceled);
        EXPECT_EQ(log.Entries(QStringLiteral("Token")).size(), 0);
    }
}
