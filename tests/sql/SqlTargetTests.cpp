#include "core/Exception.h"
#include "sql/SqlService.h"
#include "sql/SqlTarget.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql;
using Tarnwick::Testing::S;

namespace {

SqlTarget Target(const QString& server, const QString& database, SqlSignIn signIn = SqlSignIn::Windows,
                 bool trust = false, std::optional<QString> userName = std::nullopt)
{
    return SqlTarget{server, database, signIn, trust, std::move(userName)};
}

} // namespace

TEST(SqlTarget, EqualityAndText)
{
    const SqlTarget target = Target("sql01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann"));
    EXPECT_EQ(target, Target("sql01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann")));
    EXPECT_EQ(qHash(target), qHash(Target("sql01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann"))));
    EXPECT_NE(target, Target("SQL01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann")));
    EXPECT_NE(target, Target("sql01", "sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann")));
    EXPECT_NE(target, Target("sql01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("Ann")));
    EXPECT_NE(target, Target("sql01", "Sales", SqlSignIn::SqlLogin, true, QStringLiteral("")));
    EXPECT_NE(target, Target("sql01", "Sales", SqlSignIn::SqlLogin, true));
    EXPECT_NE(target, Target("sql01", "Sales", SqlSignIn::Entra, true, QStringLiteral("ann")));
    EXPECT_NE(target, Target("sql01", "Sales", SqlSignIn::SqlLogin, false, QStringLiteral("ann")));

    SqlTarget master = target;
    master.Database = QStringLiteral("master");
    EXPECT_EQ(S(master.Server), "sql01");
    EXPECT_EQ(master.UserName, target.UserName);

    EXPECT_EQ(S(target.ToString()),
              "SqlTarget { Server = sql01, Database = Sales, SignIn = SqlLogin, TrustServerCertificate = True, "
              "UserName = ann }");
    EXPECT_EQ(S(Target(" s ", "d", SqlSignIn::Entra).ToString()),
              "SqlTarget { Server =  s , Database = d, SignIn = Entra, TrustServerCertificate = False, UserName =  }");
}

TEST(SqlService, ConnectionStringKeysInOrder)
{
    const Tarnwick::Sql::Tds::TdsConnectionString builder =
        SqlService::BuildConnectionString(Target("  sql01  ", " Sales", SqlSignIn::SqlLogin, true, QStringLiteral("ann")));
    EXPECT_EQ(S(builder.ToString()),
              "Data Source=sql01;Initial Catalog=Sales;Encrypt=True;Trust Server Certificate=True;"
              "Integrated Security=False;Application Name=Tarnwick;Connect Timeout=60");
    EXPECT_FALSE(builder.ToString().contains(u"ann"));

    struct Case {
        const char* server;
        SqlSignIn signIn;
        bool trust;
        const char* integrated;
        const char* trusted;
    };
    // The certificate of an Entra target or a cloud SQL host is checked whatever the target says.
    for (const Case& c : {Case{"s", SqlSignIn::Windows, false, "True", "False"}, Case{"s", SqlSignIn::Windows, true, "True", "True"},
                          Case{"s", SqlSignIn::Entra, true, "False", "False"},
                          Case{"tcp:s.database.windows.net,1433", SqlSignIn::SqlLogin, true, "False", "False"},
                          Case{"s.DATABASE.usgovcloudapi.net\\inst", SqlSignIn::Windows, true, "True", "False"},
                          Case{"s", SqlSignIn::SqlLogin, false, "False", "False"},
                          Case{"s", static_cast<SqlSignIn>(7), false, "False", "False"}}) {
        SCOPED_TRACE(c.server);
        const Tarnwick::Sql::Tds::TdsConnectionString b =
            SqlService::BuildConnectionString(Target(QString::fromUtf8(c.server), "d", c.signIn, c.trust));
        EXPECT_EQ(S(b.Get(QStringLiteral("Integrated Security")).value_or("absent")), c.integrated);
        EXPECT_EQ(S(b.Get(QStringLiteral("trust server certificate")).value_or("absent")), c.trusted);
    }
}

TEST(SqlService, ConnectionStringValuesCannotAddKeys)
{
    struct Case {
        const char* server;
        const char* rendered;
    };
    const Case cases[] = {
        {"sql01,1433", "sql01,1433"},
        {"tcp:host\\inst", "tcp:host\\inst"},
        {"evil;Integrated Security=True", "\"evil;Integrated Security=True\""},
        {"a=b", "\"a=b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"o'brien", "\"o'brien\""},
        {"x;\"Password=y", "\"x;\"\"Password=y\""},
    };
    for (const Case& c : cases) {
        const QString text =
            SqlService::BuildConnectionString(Target(QString::fromUtf8(c.server), "d")).ToString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Data Source=") + QString::fromUtf8(c.rendered)
                                    + QStringLiteral(";Initial Catalog=d;")))
            << S(text);
    }
    // The server and database are trimmed first, so leading and trailing blanks reach
    // the quoting only through a value set directly.
    Tarnwick::Sql::Tds::TdsConnectionString builder;
    builder.Set(QStringLiteral("Application Name"), QStringLiteral(" padded "));
    EXPECT_EQ(S(builder.ToString()), "Application Name=\" padded \"");
}

TEST(SqlService, BlankServerOrDatabaseIsRefused)
{
    struct Case {
        const char* server;
        const char* database;
        const char* argument;
    };
    for (const Case& c : {Case{"", "d", "Target.Server"}, Case{"  ", "", "Target.Server"},
                          Case{"s", "   ", "Target.Database"}, Case{"s", "", "Target.Database"}}) {
        try {
            SqlService::BuildConnectionString(Target(QString::fromUtf8(c.server), QString::fromUtf8(c.database)));
            ADD_FAILURE() << "no failure for " << c.argument;
        } catch (const Tarnwick::Core::ArgumentException& e) {
            EXPECT_EQ(S(e.ArgumentName()), c.argument);
        }
    }
}

TEST(SqlService, Describe)
{
    struct Case {
        SqlTarget target;
        const char* text;
    };
    const Case cases[] = {
        {Target("sql01", "Sales", SqlSignIn::Windows, true), "Sales on sql01 with Windows sign-in, trusting its certificate"},
        {Target("  sql01  ", " Sales", SqlSignIn::SqlLogin, false, QStringLiteral("ann")),
         " Sales on   sql01   with a SQL login"},
        {Target("srv", "db", SqlSignIn::Entra), "db on srv with Entra"},
        {Target("s%1", "%1d", SqlSignIn::Windows), "%1d on s%1 with Windows sign-in"},
        {Target("srv", "db", static_cast<SqlSignIn>(9), true), "db on srv with Entra, trusting its certificate"},
        {Target("srv", "db", SqlSignIn::Entra, true), "db on srv with Entra"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(SqlService::Describe(c.target)), c.text);
}
