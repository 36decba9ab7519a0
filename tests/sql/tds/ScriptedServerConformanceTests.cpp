// Independent SQL Server clients (FreeTDS's tsql and bsqldb, node's tedious) talk to the
// scripted TDS server. They prove the scripted server speaks the protocol as SQL Server
// does, so the project's own client is tested against something trustworthy. When one
// of these clients rejects what the server sends, the server is wrong.

#include "support/tds/ScriptedSqlBrowser.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/certs/TestCertificates.h"
#include "support/main/TestMain.h"

#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Tarnwick::Testing {
using Core::Json;
namespace {

// This kit links only the client, so the fixtures are read with the JSON library itself.
Json ParseJson(const QByteArray& utf8) { return Json::parse(utf8.constData(), utf8.constData() + utf8.size()); }

std::optional<QString> TextMember(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

struct ProcessResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs a program from an argument list (never a shell) and waits for it.
ProcessResult RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                  const QByteArray& input = {}, const QString& workingDirectory = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        result.Err = QStringLiteral("could not start %1: %2").arg(program, process.errorString());
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        result.Err = QStringLiteral("%1 did not finish in time").arg(program);
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err += QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A program the conformance tests need. Missing is a failure, not a skip: CI installs
// them (scripts/install-deps.sh), and a silently skipped conformance test proves nothing.
QString RequireProgram(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString()
                                 << " is not installed; run scripts/install-deps.sh (make test does).";
    return path;
}

// The output's lines, as std::string so a failure prints them readably.
std::vector<std::string> Lines(const ProcessResult& run)
{
    std::vector<std::string> lines;
    for (const QString& line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.push_back(line.toStdString());
    return lines;
}

void ExpectNoServerFailures(const ScriptedTdsServer& server)
{
    for (const QString& failure : server.Failures())
        ADD_FAILURE() << "scripted server: " << failure.toStdString();
}

// tedious opens every session with a batch of SET statements; the server answers it
// as SQL Server would, with nothing but a DONE.
void AcceptTediousSessionSettings(ScriptedTdsServer& server)
{
    server.OnBatchMatching(QRegularExpression(QStringLiteral("^set ansi_nulls on\\b")));
}

// The requests after tedious' session settings.
std::vector<RecordedRequest> RequestsAfterSessionSettings(const ScriptedTdsServer& server)
{
    std::vector<RecordedRequest> requests = server.Requests();
    if (!requests.empty() && requests.front().Text.startsWith(QStringLiteral("set ansi_nulls on")))
        requests.erase(requests.begin());
    return requests;
}

// freetds.conf naming the scripted server as "scripted", TDS 7.4, encryption required,
// trusting the test authority and checking the host name.
class FreeTdsConfig {
public:
    explicit FreeTdsConfig(quint16 port, const QString& encryption = QStringLiteral("require"))
        : FreeTdsConfig(QStringLiteral("port = %1").arg(port), encryption)
    {
    }
    // FreeTDS asks the SQL Server Browser on UDP port 1434 of the host for the instance's port.
    static std::unique_ptr<FreeTdsConfig> ForInstance(const QString& instance)
    {
        return std::unique_ptr<FreeTdsConfig>(new FreeTdsConfig(QStringLiteral("instance = ") + instance, QStringLiteral("require")));
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FREETDSCONF"), path_);
        env.insert(QStringLiteral("FREETDS"), path_);
        env.remove(QStringLiteral("TDSVER"));
        return env;
    }

private:
    FreeTdsConfig(const QString& where, const QString& encryption)
    {
        path_ = folder_.filePath(QStringLiteral("freetds.conf"));
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[global]\n"
                                  "    tds version = 7.4\n"
                                  "    client charset = UTF-8\n"
                                  "[scripted]\n"
                                  "    host = localhost\n"
                                  "    %1\n"
                                  "    encryption = %2\n"
                                  "    ca file = %3\n"
                                  "    check certificate hostname = yes\n")
                       .arg(where)
                       .arg(encryption, TestCertificates::Shared().AuthorityFile())
                       .toUtf8());
    }

    QTemporaryDir folder_;
    QString path_;
};

TdsResultSet GreetingResult()
{
    TdsResultSet result;
    result.Columns = {Column(QStringLiteral("answer"), TdsType::Int).NotNull(),
                      Column(QStringLiteral("greeting"), TdsType::NVarChar, 20)};
    result.Rows = {{42, QStringLiteral("h\u00e9llo")}};
    return result;
}

ProcessResult RunTsql(const FreeTdsConfig& config, const QString& password, const QByteArray& input,
                      const QStringList& extra = {})
{
    const QString tsql = RequireProgram(QStringLiteral("tsql"));
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("scripted"), QStringLiteral("-U"), QStringLiteral("tester"),
                          QStringLiteral("-P"), password};
    return RunProgram(tsql, arguments + extra, config.Environment(), input);
}

TEST(ScriptedServerConformance, TsqlLogsInWithSqlLoginOverTlsAndReadsOneRow)
{
    ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    // tsql sends each line with its line feed.
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\n")).Returns(GreetingResult());
    FreeTdsConfig config(server.Port());

    const ProcessResult run = RunTsql(config, QStringLiteral("S3cret!pw"),
                                      QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\ngo\nexit\n").toUtf8(),
                                      {QStringLiteral("-D"), QStringLiteral("inventory")});
    ExpectNoServerFailures(server);

    EXPECT_TRUE(run.Out.contains(QStringLiteral("42\th\u00e9llo"))) << run.Out.toStdString() << run.Err.toStdString();
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u) << run.Err.toStdString();
    EXPECT_EQ(logins[0].UserName, QStringLiteral("tester"));
    EXPECT_EQ(logins[0].Password, QStringLiteral("S3cret!pw"));
    EXPECT_EQ(logins[0].Database, QStringLiteral("inventory"));
    EXPECT_EQ(logins[0].TdsVersion, 0x74000004u);
    EXPECT_TRUE(logins[0].FullyEncrypted);
    EXPECT_TRUE(logins[0].Accepted);
}

// The server's encryption modes against FreeTDS's: "off" offers none (ENCRYPT_NOT_SUP),
// "request" offers it, "require" insists.
struct EncryptionCase {
    const char* FreeTds;
    ServerEncryption Server;
    bool LogsIn;
    bool FullyEncrypted;
};

class TsqlEncryption : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(TsqlEncryption, AgreesOrRefuses)
{
    const EncryptionCase& c = GetParam();
    ScriptedTdsServer server;
    server.SetEncryption(c.Server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\n")).Returns(GreetingResult());
    FreeTdsConfig config(server.Port(), QString::fromLatin1(c.FreeTds));

    const ProcessResult run = RunTsql(config, QStringLiteral("S3cret!pw"),
                                      QByteArrayLiteral("SELECT 42 AS answer, N'h\xc3\xa9llo' AS greeting\ngo\nexit\n"));
    ExpectNoServerFailures(server);

    EXPECT_EQ(run.Out.contains(QStringLiteral("42\th\u00e9llo")), c.LogsIn) << run.Out.toStdString() << run.Err.toStdString();
    const auto logins = server.Logins();
    if (c.LogsIn) {
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].FullyEncrypted, c.FullyEncrypted);
    } else {
        EXPECT_TRUE(logins.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TsqlEncryption,
    ::testing::Values(EncryptionCase{"require", ServerEncryption::Supported, true, true},
                      EncryptionCase{"require", ServerEncryption::Required, true, true},
                      EncryptionCase{"require", ServerEncryption::NotSupported, false, false},
                      EncryptionCase{"request", ServerEncryption::NotSupported, true, false},
                      EncryptionCase{"request", ServerEncryption::Supported, true, false},
                      EncryptionCase{"off", ServerEncryption::Supported, true, false},
                      EncryptionCase{"off", ServerEncryption::Required, false, false}),
    [](const auto& info) {
        return std::string(info.param.FreeTds) + "_" + std::to_string(static_cast<int>(info.param.Server));
    });

// Runs tests/conformance/tedious/query.js with its settings in the environment.
ProcessResult RunTedious(const Json& settings)
{
    const QString node = RequireProgram(QStringLiteral("node"));
    const QString folder = SourceDir() + QStringLiteral("/tests/conformance/tedious");
    EXPECT_TRUE(QDir(folder + QStringLiteral("/node_modules/tedious")).exists())
        << "tedious is not installed in " << folder.toStdString()
        << "; run scripts/install-deps.sh (make test does), which runs npm ci there.";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_TEDIOUS"), QString::fromStdString(settings.dump()));
    return RunProgram(node, {folder + QStringLiteral("/query.js")}, env, {}, folder);
}

struct TediousLoginCase {
    const char* Auth;
    FedAuthWorkflow Workflow;
};

class TediousLogin : public ::testing::TestWithParam<TediousLoginCase> {};

TEST_P(TediousLogin, LogsInAndReadsOneRow)
{
    const TediousLoginCase& c = GetParam();
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.AddAccessToken(QStringLiteral("eyJ0eXAiOiJKV1QifQ.scripted.token"));
    server.SetFedAuthInfo(QStringLiteral("https://login.example.invalid/tenant"), QStringLiteral("https://database.windows.net/"));
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting")).Returns(GreetingResult());

    Json settings = {{"port", server.Port()},
                     {"caFile", TestCertificates::Shared().AuthorityFile()},
                     {"database", "inventory"},
                     {"steps", {{{"batch", "SELECT 42 AS answer, N'h\u00e9llo' AS greeting"}}}},
                     {"auth", c.Auth},
                     {"user", "tester"},
                     {"password", "S3cret!pw"},
                     {"token", "eyJ0eXAiOiJKV1QifQ.scripted.token"}};
    const ProcessResult run = RunTedious(settings);
    ExpectNoServerFailures(server);

    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("[\"42\",\"h\u00e9llo\"]"))) << run.Out.toStdString() << run.Err.toStdString();
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u) << run.Err.toStdString();
    EXPECT_TRUE(logins[0].Accepted);
    EXPECT_TRUE(logins[0].FullyEncrypted);
    EXPECT_EQ(logins[0].Database, QStringLiteral("inventory"));
    EXPECT_EQ(logins[0].FedAuth, c.Workflow);
    if (c.Workflow == FedAuthWorkflow::None) {
        EXPECT_EQ(logins[0].UserName, QStringLiteral("tester"));
        EXPECT_EQ(logins[0].Password, QStringLiteral("S3cret!pw"));
    } else {
        EXPECT_EQ(logins[0].AccessToken, QStringLiteral("eyJ0eXAiOiJKV1QifQ.scripted.token"));
        EXPECT_TRUE(logins[0].Password.isEmpty());
    }
    if (c.Workflow == FedAuthWorkflow::Library) {
        // The scope comes from the SPN the server named in FEDAUTHINFO.
        EXPECT_TRUE(run.Out.contains(QStringLiteral("https://database.windows.net/.default"))) << run.Out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(AuthModes, TediousLogin,
                         ::testing::Values(TediousLoginCase{"sql", FedAuthWorkflow::None},
                                           TediousLoginCase{"access-token", FedAuthWorkflow::SecurityToken},
                                           TediousLoginCase{"token-credential", FedAuthWorkflow::Library}),
                         [](const auto& info) {
                             std::string name = info.param.Auth;
                             std::erase(name, '-');
                             return name;
                         });

// Settings for query.js: a SQL login to the given server and these steps.
Json TediousSettings(quint16 port, Json steps, const char* password = "S3cret!pw")
{
    return Json{{"port", port},
                {"caFile", TestCertificates::Shared().AuthorityFile()},
                {"auth", "sql"},
                {"user", "tester"},
                {"password", password},
                {"steps", std::move(steps)}};
}

struct RefusedLoginCase {
    const char* Name;
    const char* Password;
    std::optional<TdsMessage> ScriptedError;
    const char* Expected;
};

class TediousRefusedLogin : public ::testing::TestWithParam<RefusedLoginCase> {};

TEST_P(TediousRefusedLogin, ReportsTheServersMessage)
{
    const RefusedLoginCase& c = GetParam();
    ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.SetLoginError(c.ScriptedError);

    const ProcessResult run = RunTedious(TediousSettings(server.Port(), Json::array(), c.Password));
    ExpectNoServerFailures(server);

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Expected))) << run.Err.toStdString();
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_FALSE(logins[0].Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TediousRefusedLogin,
    ::testing::Values(RefusedLoginCase{"WrongPassword", "wrong", std::nullopt, "Login failed for user 'tester'."},
                      RefusedLoginCase{"ScriptedError", "S3cret!pw",
                                       TdsMessage(18486, 14, QStringLiteral("Login failed for user 'tester' because the account is currently locked out."), 1),
                                       "because the account is currently locked out."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ScriptedServerConformance, TediousFollowsRoutingToTheSecondServer)
{
    ScriptedTdsServer target;
    AcceptTediousSessionSettings(target);
    target.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    target.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting")).Returns(GreetingResult());
    ScriptedTdsServer gateway;
    gateway.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    gateway.SetRouting(std::pair(QStringLiteral("localhost"), target.Port()));

    const ProcessResult run = RunTedious(
        TediousSettings(gateway.Port(), {{{"batch", "SELECT 42 AS answer, N'h\u00e9llo' AS greeting"}}}));
    ExpectNoServerFailures(gateway);
    ExpectNoServerFailures(target);

    EXPECT_THAT(Lines(run), ::testing::Contains(QStringLiteral("[\"42\",\"h\u00e9llo\"]").toStdString())) << run.Out.toStdString() << run.Err.toStdString();
    EXPECT_EQ(gateway.Logins().size(), 1u);
    EXPECT_EQ(target.Logins().size(), 1u);
    EXPECT_TRUE(RequestsAfterSessionSettings(gateway).empty());
    EXPECT_EQ(RequestsAfterSessionSettings(target).size(), 1u);
}

TEST(ScriptedServerConformance, TediousCancelsASlowBatchAndGoesOn)
{
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.OnBatch(QStringLiteral("WAITFOR DELAY '00:01:00'")).Delay(std::chrono::seconds(60)).RowCount(0);
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting")).Returns(GreetingResult());

    const ProcessResult run = RunTedious(TediousSettings(
        server.Port(), {{{"batch", "WAITFOR DELAY '00:01:00'"}, {"cancelAfterMs", 300}},
                        {{"batch", "SELECT 42 AS answer, N'h\u00e9llo' AS greeting"}}}));
    ExpectNoServerFailures(server);

    EXPECT_EQ(Lines(run), (std::vector<std::string>{"cancelled", "[\"42\",\"h\u00e9llo\"]",
                                       "done 1"}))
        << run.Out.toStdString() << run.Err.toStdString();
    EXPECT_TRUE(server.WaitForAttention(std::chrono::milliseconds(0)));
}

TEST(ScriptedServerConformance, TediousCarriesTheTransactionDescriptorOfTheServer)
{
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.OnBatch(QStringLiteral("UPDATE t SET x = 1")).RowCount(3);
    server.OnBatch(QStringLiteral("UPDATE t SET x = 1/0"))
        .Error(8134, 16, QStringLiteral("Divide by zero error encountered."))
        .RollsBackTransaction();

    const ProcessResult run = RunTedious(TediousSettings(server.Port(), {{{"begin", "first"}},
                                                                          {{"batch", "UPDATE t SET x = 1"}},
                                                                          {{"commit", true}},
                                                                          {{"batch", "UPDATE t SET x = 1"}},
                                                                          {{"begin", "second"}},
                                                                          {{"batch", "UPDATE t SET x = 1/0"}},
                                                                          {{"batch", "UPDATE t SET x = 1"}}}));
    ExpectNoServerFailures(server);

    EXPECT_EQ(Lines(run), (std::vector<std::string>{"done 0", "done 1", "done 2",
                                       "done 3", "done 4",
                                       "error: Divide by zero error encountered.", "done 6"}))
        << run.Out.toStdString() << run.Err.toStdString();
    const auto requests = RequestsAfterSessionSettings(server);
    ASSERT_EQ(requests.size(), 7u);
    const QByteArray none(8, '\0');
    EXPECT_EQ(requests[0].Kind, RequestKind::BeginTransaction);
    EXPECT_EQ(requests[0].Text, QStringLiteral("first"));
    EXPECT_NE(requests[1].TransactionDescriptor, none);             // inside the transaction
    EXPECT_EQ(requests[2].Kind, RequestKind::CommitTransaction);
    EXPECT_EQ(requests[2].TransactionDescriptor, requests[1].TransactionDescriptor);
    EXPECT_EQ(requests[3].TransactionDescriptor, none);             // committed
    EXPECT_NE(requests[5].TransactionDescriptor, none);             // second transaction
    EXPECT_NE(requests[5].TransactionDescriptor, requests[1].TransactionDescriptor);
    EXPECT_EQ(requests[6].TransactionDescriptor, none);             // the server rolled it back
}

TEST(ScriptedServerConformance, TediousCallsSpExecuteSqlWithParameters)
{
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    TdsResultSet echoed;
    echoed.Columns = {Column(QStringLiteral("echoed"), TdsType::NVarChar, 100)};
    echoed.Rows = {{QStringLiteral("it's \u00fcnicode")}};
    server.OnRpc(QStringLiteral("SELECT @name AS echoed; SET @total = 7"))
        .Returns(echoed)
        .ReturnValue(QStringLiteral("@total"), Column(QString(), TdsType::Int), 7);

    const ProcessResult run = RunTedious(TediousSettings(
        server.Port(), {{{"rpc", "SELECT @name AS echoed; SET @total = 7"},
                         {"parameters", {{{"name", "name"}, {"value", "it's \u00fcnicode"}}}},
                         {"outputs", {{{"name", "total"}, {"type", "Int"}}}}}}));
    ExpectNoServerFailures(server);

    EXPECT_EQ(Lines(run), (std::vector<std::string>{"[\"it's \u00fcnicode\"]", "output total=7", "done 0"}))
        << run.Out.toStdString() << run.Err.toStdString();
    const auto requests = RequestsAfterSessionSettings(server);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, RequestKind::Rpc);
    EXPECT_EQ(requests[0].Text, QStringLiteral("sp_executesql"));
    ASSERT_EQ(requests[0].Parameters.size(), 4u);
    EXPECT_EQ(requests[0].Parameters[0].Text, QStringLiteral("SELECT @name AS echoed; SET @total = 7"));
    EXPECT_TRUE(requests[0].Parameters[1].Text.value_or(QString()).startsWith(QStringLiteral("@name nvarchar")));
    EXPECT_EQ(requests[0].Parameters[2].Name, QStringLiteral("@name"));
    EXPECT_EQ(requests[0].Parameters[2].Text, QStringLiteral("it's \u00fcnicode"));
    EXPECT_EQ(requests[0].Parameters[3].Name, QStringLiteral("@total"));
    EXPECT_TRUE(requests[0].Parameters[3].Output);
    EXPECT_EQ(requests[0].Parameters[3].Text, std::nullopt);
}

// What tedious makes of a server it must not trust or that keeps it waiting: proves the
// failure certificates and the slow login do what tests of our own client rely on.
struct RejectionCase {
    const char* Name;
    TestCertificate (*Certificate)();
    int LoginDelayMs;
    const char* Expected;
};

class TediousRejects : public ::testing::TestWithParam<RejectionCase> {};

TEST_P(TediousRejects, TheServer)
{
    const RejectionCase& c = GetParam();
    ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.SetCertificate(c.Certificate());
    server.SetLoginDelay(std::chrono::milliseconds(c.LoginDelayMs));
    Json settings = TediousSettings(server.Port(), Json::array());
    settings["connectTimeout"] = 1000;

    const ProcessResult run = RunTedious(settings);

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Expected))) << run.Err.toStdString();
    for (const auto& login : server.Logins())
        EXPECT_FALSE(login.Accepted && c.LoginDelayMs == 0) << "a client that distrusts the server must not log in";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TediousRejects,
    ::testing::Values(RejectionCase{"WrongName", [] { return TestCertificates::Shared().WrongName(); }, 0,
                                    "Hostname/IP does not match certificate's altnames"},
                      RejectionCase{"SelfSigned", [] { return TestCertificates::Shared().SelfSigned(); }, 0,
                                    "self-signed certificate"},
                      RejectionCase{"SlowLogin", [] { return TestCertificates::Shared().Server(); }, 5000,
                                    "Failed to connect to localhost:"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A batch whose sets come from a statement of its own, one inside IF and one run by
// EXEC, closed as SQL Server closes them (DONE; DONEINPROC; DONEINPROC, RETURNSTATUS,
// DONEPROC; then the batch's final DONE). Both clients must read every set and end the
// batch where it ends.
void ScriptFramedBatch(ScriptedTdsServer& server, const QString& text)
{
    const auto one = [](const char* name, int value) {
        TdsResultSet set;
        set.Columns = {Column(QString::fromLatin1(name), TdsType::Int).NotNull()};
        set.Rows = {{value}};
        return set;
    };
    server.OnBatch(text)
        .Returns(one("a", 1))
        .Returns(one("b", 2), ScriptedStatement::InBlock)
        .Returns(one("c", 3), ScriptedStatement::InProcedure);
}

const char* const FramedBatch = "SELECT 1 AS a; IF 1 = 1 SELECT 2 AS b; EXEC sys.sp_executesql N'SELECT 3 AS c'";

TEST(ScriptedServerConformance, TediousReadsSetsMadeInsideIfAndThroughExec)
{
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    ScriptFramedBatch(server, QString::fromLatin1(FramedBatch));

    const ProcessResult run = RunTedious(
        TediousSettings(server.Port(), {{{"batch", FramedBatch}, {"tokens", true}}, {{"batch", FramedBatch}}}));
    ExpectNoServerFailures(server);

    EXPECT_EQ(Lines(run), (std::vector<std::string>{"[\"1\"]", "DONE 1", "[\"2\"]", "DONEINPROC 1", "[\"3\"]",
                                                   "DONEINPROC 1", "DONEPROC 0", "DONE undefined",
                                                   "done 0", "[\"1\"]", "[\"2\"]", "[\"3\"]", "done 1"}))
        << run.Out.toStdString() << run.Err.toStdString();
}

TEST(ScriptedServerConformance, TsqlReadsSetsMadeInsideIfAndThroughExec)
{
    ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    ScriptFramedBatch(server, QString::fromLatin1(FramedBatch) + u'\n');
    // The second batch shows the first ended where it should: nothing of it is left over.
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\n")).Returns(GreetingResult());
    FreeTdsConfig config(server.Port());

    const ProcessResult run = RunTsql(config, QStringLiteral("S3cret!pw"),
                                      QByteArray(FramedBatch) + "\ngo\nSELECT 42 AS answer, N'h\xc3\xa9llo' AS greeting\ngo\nexit\n");
    ExpectNoServerFailures(server);

    std::vector<std::string> values;
    for (const std::string& line : Lines(run))
        if (line == "1" || line == "2" || line == "3" || line.rfind("42\t", 0) == 0)
            values.push_back(line);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3", "42\th\u00e9llo"})) << run.Out.toStdString() << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("Msg "))) << run.Err.toStdString();
    // FreeTDS reports the procedure's RETURNSTATUS that EXEC ends with.
    EXPECT_TRUE(run.Out.contains(QStringLiteral("(return status = 0)"))) << run.Out.toStdString();
}

TEST(ScriptedServerConformance, TediousReadsGeneratedRowsInSmallPackets)
{
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.SetPacketSize(512);
    server.OnBatch(QStringLiteral("SELECT * FROM mixed")).Returns(MixedRows(3000));

    const ProcessResult run = RunTedious(TediousSettings(server.Port(), {{{"batch", "SELECT * FROM mixed"}}}));
    ExpectNoServerFailures(server);

    const std::vector<std::string> lines = Lines(run);
    ASSERT_EQ(lines.size(), 3001u) << run.Err.toStdString();
    for (const qint64 row : {qint64(0), qint64(1), qint64(1234), qint64(2999)}) {
        const Json cells = ParseJson(QByteArray::fromStdString(lines[static_cast<size_t>(row)]));
        ASSERT_EQ(cells.size(), 8u);
        EXPECT_EQ(cells[0].get<std::string>(), std::to_string(row));
        EXPECT_EQ(cells[1].get<std::string>(), std::to_string(std::get<qint64>(MixedRowValue(row, 1).Value)));
        EXPECT_EQ(cells[2].get<std::string>(), std::get<QString>(MixedRowValue(row, 2).Value).toStdString());
        EXPECT_EQ(cells[5].is_null(), MixedRowValue(row, 5).IsNull());
    }
    EXPECT_EQ(lines.back(), "done 0");
}

TEST(ScriptedServer, ReportsAClientThatSpeaksSomethingElse)
{
    ScriptedTdsServer server;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(QByteArrayLiteral("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    // The server closes the connection once it has given up on it.
    socket.waitForDisconnected(5000);

    const auto failures = server.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("unknown type 0x47"))) << failures[0].toStdString();
}

// --- Every type, read by both independent clients ----------------------------------

struct TypedFixture {
    TdsResultSet Result;
    std::vector<QString> Names;
    std::vector<QString> FreeTdsNames[2];  // tsql leaves the values it cannot show out, but shows NULL
    std::vector<std::optional<QString>> FreeTds[2];  // per row; nullopt is NULL
    std::vector<std::optional<QString>> Tedious[2];
};

TdsType TypeNamed(const QString& name)
{
    static const QHash<QString, TdsType> types{
        {QStringLiteral("TinyInt"), TdsType::TinyInt}, {QStringLiteral("SmallInt"), TdsType::SmallInt},
        {QStringLiteral("Int"), TdsType::Int}, {QStringLiteral("BigInt"), TdsType::BigInt},
        {QStringLiteral("Bit"), TdsType::Bit}, {QStringLiteral("Real"), TdsType::Real},
        {QStringLiteral("Float"), TdsType::Float}, {QStringLiteral("SmallMoney"), TdsType::SmallMoney},
        {QStringLiteral("Money"), TdsType::Money}, {QStringLiteral("Decimal"), TdsType::Decimal},
        {QStringLiteral("Numeric"), TdsType::Numeric}, {QStringLiteral("SmallDateTime"), TdsType::SmallDateTime},
        {QStringLiteral("DateTime"), TdsType::DateTime}, {QStringLiteral("Date"), TdsType::Date},
        {QStringLiteral("Time"), TdsType::Time}, {QStringLiteral("DateTime2"), TdsType::DateTime2},
        {QStringLiteral("DateTimeOffset"), TdsType::DateTimeOffset}, {QStringLiteral("Char"), TdsType::Char},
        {QStringLiteral("VarChar"), TdsType::VarChar}, {QStringLiteral("Text"), TdsType::Text},
        {QStringLiteral("NChar"), TdsType::NChar}, {QStringLiteral("NVarChar"), TdsType::NVarChar},
        {QStringLiteral("NText"), TdsType::NText}, {QStringLiteral("Binary"), TdsType::Binary},
        {QStringLiteral("VarBinary"), TdsType::VarBinary}, {QStringLiteral("Image"), TdsType::Image},
        {QStringLiteral("Xml"), TdsType::Xml}, {QStringLiteral("UniqueIdentifier"), TdsType::UniqueIdentifier},
        {QStringLiteral("SqlVariant"), TdsType::SqlVariant}, {QStringLiteral("Udt"), TdsType::Udt},
        {QStringLiteral("Timestamp"), TdsType::Timestamp}};
    const auto found = types.constFind(name);
    EXPECT_NE(found, types.constEnd()) << "unknown type " << name.toStdString();
    return found == types.constEnd() ? TdsType::Int : *found;
}

TypedFixture LoadTypedFixture()
{
    QFile file(SourceDir() + QStringLiteral("/tests/conformance/typed-values.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json fixture = ParseJson(file.readAll());
    TypedFixture result;
    result.Result.PlpChunkSize = static_cast<int>(fixture.at("plpChunkSize").get<qint64>());
    TdsRow values;
    TdsRow nulls;
    for (const Json& c : fixture.at("columns")) {
        TdsColumn column = Column(Core::JsonText::ToQString(c.at("name")), TypeNamed(Core::JsonText::ToQString(c.at("type"))),
                                  static_cast<int>(c.value("length", 0)));
        column.Precision = static_cast<int>(c.value("precision", 0));
        column.Scale = static_cast<int>(c.value("scale", -1));
        column.Nullable = c.value("nullable", true);
        const Json& v = c.at("value");
        TdsValue value;
        const bool binary = column.Type == TdsType::Binary || column.Type == TdsType::VarBinary || column.Type == TdsType::Image
                            || column.Type == TdsType::Udt || column.Type == TdsType::Timestamp;
        if (binary)
            value = QByteArray::fromHex(QByteArray::fromStdString(v.get<std::string>()).mid(2));
        else if (v.is_boolean())
            value = v.get<bool>();
        else if (v.is_number_integer())
            value = static_cast<qint64>(v.get<qint64>());
        else if (v.is_number())
            value = v.get<double>();
        else
            value = Core::JsonText::ToQString(v);
        result.Result.Columns.push_back(column);
        result.Names.push_back(column.Name);
        values.push_back(value);
        nulls.push_back(column.Nullable ? TdsValue() : value);
        const auto expected = [&](const char* client) { return TextMember(c, client); };
        if (!c.at("freetds").is_null()) {
            result.FreeTdsNames[0].push_back(column.Name);
            result.FreeTds[0].push_back(expected("freetds"));
        }
        if (column.Nullable || !c.at("freetds").is_null()) {
            result.FreeTdsNames[1].push_back(column.Name);
            result.FreeTds[1].push_back(column.Nullable ? std::nullopt : expected("freetds"));
        }
        result.Tedious[0].push_back(expected("tedious"));
        result.Tedious[1].push_back(column.Nullable ? std::nullopt : expected("tedious"));
    }
    result.Result.Rows = {values, nulls};
    return result;
}

// Lists every cell that differs, so one run shows every wrong type at once.
void CompareCells(const char* client, const std::vector<QString>& names, int row, const std::vector<std::optional<QString>>& expected,
                  const std::vector<std::optional<QString>>& actual)
{
    ASSERT_EQ(actual.size(), expected.size()) << client << " row " << row << " has another number of columns";
    const auto text = [](const std::optional<QString>& v) { return v ? "\"" + v->toStdString() + "\"" : std::string("NULL"); };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(text(actual[i]), text(expected[i])) << client << " row " << row << " column " << names[i].toStdString();
}

// The rows as ROW or NBCROW tokens, in packets of a negotiated size down to the
// smallest, so values and tokens straddle packet ends.
struct TypedCase {
    bool NullBitmap;
    int PacketSize;
};

class TypedValues : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedValues, BothClientsReadEveryType)
{
    const TypedCase& c = GetParam();
    TypedFixture fixture = LoadTypedFixture();
    fixture.Result.NullBitmapRows = c.NullBitmap;
    ScriptedTdsServer server;
    AcceptTediousSessionSettings(server);
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.OnBatchMatching(QRegularExpression(QStringLiteral("^\\s*SELECT \\* FROM typed_values\\s*$"))).Returns(fixture.Result);

    // FreeTDS: tsql, tab-separated, without header, footer or prompts. (bsqldb's
    // DB-Library cannot show the date and time types of TDS 7.3 and later.)
    // The server grants the size whatever the client asked (tedious asks for it too).
    server.SetPacketSize(static_cast<quint32>(c.PacketSize));
    FreeTdsConfig config(server.Port());
    const ProcessResult freeTds = RunTsql(config, QStringLiteral("S3cret!pw"), QByteArrayLiteral("SELECT * FROM typed_values\ngo\nexit\n"),
                                          {QStringLiteral("-o"), QStringLiteral("fhq")});
    const QStringList freeTdsLines = freeTds.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(freeTdsLines.size(), 2) << freeTds.Out.toStdString() << freeTds.Err.toStdString();
    for (int row = 0; row < 2; ++row) {
        std::vector<std::optional<QString>> cells;
        for (const QString& field : freeTdsLines[row].split(QLatin1Char('\t')))
            cells.push_back(field == QStringLiteral("NULL") ? std::nullopt : std::optional<QString>(field));
        CompareCells("FreeTDS", fixture.FreeTdsNames[row], row, fixture.FreeTds[row], cells);
    }

    // tedious: one JSON array per row.
    ExpectNoServerFailures(server);
    const ProcessResult tedious = RunTedious({{"port", server.Port()},
                                              {"caFile", TestCertificates::Shared().AuthorityFile()},
                                              {"packetSize", c.PacketSize},
                                              {"steps", {{{"batch", "SELECT * FROM typed_values"}}}},
                                              {"auth", "sql"},
                                              {"user", "tester"},
                                              {"password", "S3cret!pw"}});
    const QStringList tediousLines = tedious.Out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\[")));
    ASSERT_EQ(tediousLines.size(), 2) << tedious.Out.toStdString() << tedious.Err.toStdString();
    for (int row = 0; row < 2; ++row) {
        std::vector<std::optional<QString>> cells;
        for (const Json& cell : ParseJson(tediousLines[row].toUtf8()))
            cells.push_back(cell.is_null() ? std::nullopt : std::optional<QString>(Core::JsonText::ToQString(cell)));
        CompareCells("tedious", fixture.Names, row, fixture.Tedious[row], cells);
    }
    for (const auto& login : server.Logins())
        EXPECT_EQ(login.NegotiatedPacketSize, static_cast<quint32>(c.PacketSize));
    ExpectNoServerFailures(server);
}

INSTANTIATE_TEST_SUITE_P(RowForms, TypedValues,
                         ::testing::Values(TypedCase{false, 4096}, TypedCase{true, 4096}, TypedCase{false, 512},
                                           TypedCase{true, 512}),
                         [](const auto& info) {
                             return std::string(info.param.NullBitmap ? "NbcRow" : "Row") + std::to_string(info.param.PacketSize);
                         });

} // namespace
} // namespace Tarnwick::Testing

namespace Tarnwick::Testing {
namespace {

// FreeTDS finds a named instance through the scripted Browser on the standard UDP port
// 1434, so this runs in a CTest entry of its own (sql_tds.browser-1434), never beside
// another test that could want the port.
TEST(SqlBrowserPort1434, TsqlFindsTheNamedInstanceThroughTheScriptedBrowser)
{
    ScriptedTdsServer server;
    server.SetInstanceName(QStringLiteral("SQLEXPRESS"));
    server.AddSqlLogin(QStringLiteral("tester"), QStringLiteral("S3cret!pw"));
    server.OnBatch(QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\n")).Returns(GreetingResult());
    std::unique_ptr<ScriptedSqlBrowser> browser;
    try {
        browser = std::make_unique<ScriptedSqlBrowser>(1434);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    browser->AddInstance(QStringLiteral("OTHER"), QStringLiteral("1"));
    browser->AddInstance(QStringLiteral("SQLEXPRESS"), QString::number(server.Port()));
    const auto config = FreeTdsConfig::ForInstance(QStringLiteral("SQLEXPRESS"));

    const ProcessResult run = RunTsql(*config, QStringLiteral("S3cret!pw"),
                                      QStringLiteral("SELECT 42 AS answer, N'h\u00e9llo' AS greeting\ngo\nexit\n").toUtf8());
    ExpectNoServerFailures(server);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("42\th\u00e9llo"))) << run.Out.toStdString() << run.Err.toStdString();
    ASSERT_FALSE(browser->Requests().empty());
    EXPECT_TRUE(browser->Requests().front().startsWith(QByteArray("\x04SQLEXPRESS")))
        << browser->Requests().front().toHex().toStdString();
    ASSERT_EQ(server.Logins().size(), 1u) << run.Err.toStdString();
    EXPECT_TRUE(server.Logins()[0].Accepted);
    // FreeTDS names the instance in PRELOGIN too, and the server is that instance.
    EXPECT_EQ(server.Logins()[0].Instance, QStringLiteral("SQLEXPRESS"));
}

} // namespace
} // namespace Tarnwick::Testing
