// Named instances: the client asks the scripted SQL Server Browser over UDP for the
// instance's port and signs in there; every faulty or foreign answer ends with a sentence.

#include "TdsClientFixture.h"

#include "sql/tds/SqlBrowser.h"
#include "support/tds/ScriptedSqlBrowser.h"

#include <thread>

namespace {

using namespace TdsClientTest;
using Browser = Testing::ScriptedSqlBrowser;

class SqlBrowserTest : public ClientTest { };

constexpr const char* Found = "";
// A real Browser stays silent for an instance it does not have, so the sentence names both
// causes.
constexpr const char* Silent = "The SQL Server Browser on localhost did not answer for instance SQLEXPRESS (UDP port %1): "
                               "either no instance of that name runs there, or the SQL Server Browser service is not "
                               "running. Check the instance name, start the SQL Server Browser service, or write the port "
                               "as localhost\\SQLEXPRESS,<port>.";
constexpr const char* Unknown = "The SQL Server Browser on localhost knows no instance SQLEXPRESS that listens on TCP.";
constexpr const char* Unreadable = "The SQL Server Browser on localhost sent an answer that could not be read.";
// The Browser's answer is not authenticated; the server at the port it gave is another instance.
constexpr const char* OtherInstance = "The server at localhost,%2 is not instance SQLEXPRESS, so the connection was closed. "
                                      "Check the instance name, or write its port as localhost\\SQLEXPRESS,<port>.";

TEST_F(SqlBrowserTest, FindsTheInstancePortOrSaysWhyNot)
{
    struct Case {
        const char* name;
        const char* instance; // scripted instance name
        const char* tcp; // its "tcp" entry: "port" stands for the scripted TDS server's port
        Browser::Answer answer;
        const char* expected; // Found, or the failure's text ("%1" the Browser's port, "%2" the server's)
        const char* serverInstance = nullptr; // the instance the TDS server is; the scripted instance unless set
    } cases[] = {
        {"found", "SQLEXPRESS", "port", Browser::Answer::Normal, Found},
        {"name in another case", "sqlExpress", "port", Browser::Answer::Normal, Found},
        {"port of another instance", "SQLEXPRESS", "port", Browser::Answer::Normal, OtherInstance, "DEV"},
        {"unknown instance", "OTHER", "port", Browser::Answer::Normal, Silent},
        {"answered with other instances only", "OTHER", "port", Browser::Answer::EveryInstance, Unknown},
        {"no tcp entry", "SQLEXPRESS", "", Browser::Answer::Normal, Unknown},
        {"silence", "SQLEXPRESS", "port", Browser::Answer::Silent, Silent},
        {"answer from another port", "SQLEXPRESS", "port", Browser::Answer::FromOtherPort, Silent},
        {"truncated", "SQLEXPRESS", "port", Browser::Answer::Truncated, Unreadable},
        {"oversized", "SQLEXPRESS", "port", Browser::Answer::Oversized, Unreadable},
        {"another message type", "SQLEXPRESS", "port", Browser::Answer::NotAnAnswer, Unreadable},
        {"port 0", "SQLEXPRESS", "0", Browser::Answer::Normal, Unreadable},
        {"port 70000", "SQLEXPRESS", "70000", Browser::Answer::Normal, Unreadable},
        {"port not a number", "SQLEXPRESS", "14x", Browser::Answer::Normal, Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::ScriptedTdsServer server;
        server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
        server.SetInstanceName(QString::fromLatin1(c.serverInstance ? c.serverInstance : c.instance));
        Browser browser;
        const QString tcp = QString::fromLatin1(c.tcp);
        browser.AddInstance(QStringLiteral("OTHER2"), QStringLiteral("1"));
        browser.AddInstance(QString::fromLatin1(c.instance), tcp == QLatin1String("port") ? QString::number(server.Port()) : tcp);
        browser.SetAnswer(c.answer);

        auto cs = ConnectionStringFor(server.Port(), QStringLiteral("localhost"), false, 2);
        cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost\\SQLEXPRESS"));
        TdsConnection connection(cs);
        connection.SetBrowserPort(browser.Port());
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
        const QString failure = TdsClientTest::OpenFailure(connection);
        EXPECT_EQ(failure.toStdString(), QString::fromLatin1(c.expected).replace(QStringLiteral("%1"), QString::number(browser.Port()))
                                             .replace(QStringLiteral("%2"), QString::number(server.Port())).toStdString());
        const auto logins = server.Logins();
        ASSERT_EQ(logins.size(), failure.isEmpty() ? 1u : 0u);
        if (!logins.empty()) {
            EXPECT_EQ(logins[0].Instance, QStringLiteral("SQLEXPRESS"));
        }
        ASSERT_FALSE(browser.Requests().empty());
        EXPECT_EQ(browser.Requests().front(), QByteArray("\x04SQLEXPRESS", 11) + '\0');
        ExpectServerContent(server);
    }
}

// A written port wins: nothing is asked of the Browser.
TEST_F(SqlBrowserTest, AWrittenPortIsUsedWithoutALookup)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    Browser browser;
    browser.AddInstance(QStringLiteral("SQLEXPRESS"), QStringLiteral("1"));
    auto cs = ConnectionStringFor(server.Port());
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost\\SQLEXPRESS,%1").arg(server.Port()));
    TdsConnection connection(cs);
    connection.SetBrowserPort(browser.Port());
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    connection.Open(std::stop_token());
    EXPECT_EQ(server.Logins().size(), 1u);
    EXPECT_TRUE(browser.Requests().empty());
}

// A cancel during the lookup ends it promptly as a cancel.
TEST_F(SqlBrowserTest, ACancelEndsTheLookup)
{
    Browser browser;
    browser.SetAnswer(Browser::Answer::Silent);
    auto cs = ConnectionStringFor(1, QStringLiteral("localhost"), false, 30);
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost\\SQLEXPRESS"));
    TdsConnection connection(cs);
    connection.SetBrowserPort(browser.Port());
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection.Open(stop.get_token()), TdsCanceled);
    EXPECT_LT(SecondsSince(start), 5.0);
}

} // namespace
