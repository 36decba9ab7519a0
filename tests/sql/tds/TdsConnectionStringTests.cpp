#include "sql/tds/TdsConnectionString.h"
#include "sql/tds/TdsException.h"

#include <gtest/gtest.h>

#include <random>

using namespace Tarnwick::Sql::Tds;

namespace {

struct ParseCase {
    const char* text;
    const char* dataSource;
    const char* catalog;
    bool trust;
    bool integrated;
    const char* app;
    int timeout;
};

TEST(TdsConnectionString, ParsesKeysSynonymsAndQuoting)
{
    const ParseCase cases[] = {
        {"Data Source=sql01;Initial Catalog=Sales", "sql01", "Sales", false, false, "", 15},
        {"server = sql01 , 1500 ; DATABASE=Sales;TrustServerCertificate=yes;Trusted_Connection=SSPI", "sql01 , 1500", "Sales", true, true, "", 15},
        {"Data Source=\"a;b\";Initial Catalog='it''s'", "a;b", "it's", false, false, "", 15},
        {"Initial Catalog=\"say \"\"hi\"\"\";App=Tarnwick;Connection Timeout=60", "", "say \"hi\"", false, false, "Tarnwick", 60},
        {"Application Name=  padded  ;;Connect Timeout=0;Trust Server Certificate=False", "", "", false, false, "padded", 0},
        {"Encrypt=Mandatory;Encrypt=true", "", "", false, false, "", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = TdsConnectionString::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.DataSource(), QString::fromUtf8(c.dataSource));
        EXPECT_EQ(parsed.InitialCatalog(), QString::fromUtf8(c.catalog));
        EXPECT_EQ(parsed.TrustServerCertificate(), c.trust);
        EXPECT_EQ(parsed.IntegratedSecurity(), c.integrated);
        EXPECT_EQ(parsed.ApplicationName(), QString::fromUtf8(c.app));
        EXPECT_EQ(parsed.ConnectTimeoutSeconds(), c.timeout);
        // The rendered text parses back to the same keys and values.
        EXPECT_EQ(TdsConnectionString::Parse(parsed.ToString()), parsed) << parsed.ToString().toStdString();
    }
}

TEST(TdsConnectionString, RendersCanonicalKeysInOrderWithQuotesWhereNeeded)
{
    TdsConnectionString builder;
    builder.Set(QStringLiteral("Data Source"), QStringLiteral("sql01,1433"));
    builder.Set(QStringLiteral("Initial Catalog"), QStringLiteral("a;b"));
    builder.Set(QStringLiteral("Encrypt"), QStringLiteral("True"));
    builder.Set(QStringLiteral("trustservercertificate"), QStringLiteral("False"));
    builder.Set(QStringLiteral("Integrated Security"), QStringLiteral("False"));
    builder.Set(QStringLiteral("Application Name"), QStringLiteral("\"quoted\""));
    builder.Set(QStringLiteral("Connect Timeout"), QStringLiteral("60"));
    builder.Set(QStringLiteral("database"), QStringLiteral(" x "));
    EXPECT_EQ(builder.ToString(),
        QStringLiteral("Data Source=sql01,1433;Initial Catalog=\" x \";Encrypt=True;Trust Server Certificate=False;"
                       "Integrated Security=False;Application Name=\"\"\"quoted\"\"\";Connect Timeout=60"));
}

TEST(TdsConnectionString, RefusesUnknownKeysBadValuesAndBrokenSyntaxWithoutEchoingValues)
{
    const char* bad[] = {
        "Password=secret-value",
        "User ID=sa",
        "Encrypt=False",
        "Encrypt=Optional",
        "Encrypt=Strict",
        "Trust Server Certificate=maybe",
        "Connect Timeout=-1",
        "Connect Timeout=ten",
        "Initial Catalog=\"unterminated",
        "Initial Catalog=\"a\" b",
        "=value",
        "NoEqualsSign",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            TdsConnectionString::Parse(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted";
        } catch (const TdsArgumentException& e) {
            EXPECT_FALSE(e.Message().contains(QStringLiteral("secret-value")));
        }
    }
}

// Any value renders and parses back to itself, under its own key and no other: a server,
// database or application name can never smuggle in a key of its own.
TEST(TdsConnectionString, AnyValueRoundTripsAndNeverAddsAKey)
{
    const QString awkward[] = {
        QStringLiteral("=x"), QStringLiteral("=="), QStringLiteral("a;b=c"), QStringLiteral("x;Password=y"),
        QStringLiteral("say \"hi\""), QStringLiteral("it's"), QStringLiteral("'quoted'"), QStringLiteral("\""),
        QStringLiteral(" padded "), QStringLiteral("\nline\r\nbreaks\n"), QStringLiteral(""), QStringLiteral(" "),
        QStringLiteral("\u00A0nbsp\u3000"), QStringLiteral("Gr\u00FC\u00DFe \u4E2D\u6587 \U0001F600"),
    };
    // Characters the syntax gives a meaning, blanks Qt trims, and text from outside ASCII.
    const QString alphabet = QStringLiteral("aZ0 \t\n\r;=\"',\\[]\u00A0\u00E9\u3000\u4E2D");
    std::mt19937 random(20261217);
    std::vector<QString> values(std::begin(awkward), std::end(awkward));
    for (int i = 0; i < 2000; ++i) {
        QString value;
        const int length = static_cast<int>(random() % 10);
        for (int c = 0; c < length; ++c)
            value += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        values.push_back(value);
    }
    for (const QString& value : values) {
        for (const QString* key : {&TdsConnectionString::DataSourceKey, &TdsConnectionString::InitialCatalogKey,
                                   &TdsConnectionString::ApplicationNameKey}) {
            TdsConnectionString built;
            built.Set(TdsConnectionString::EncryptKey, QStringLiteral("True"));
            built.Set(*key, value);
            built.Set(TdsConnectionString::ConnectTimeoutKey, QStringLiteral("60"));
            const QString text = built.ToString();
            TdsConnectionString parsed;
            try {
                parsed = TdsConnectionString::Parse(text);
            } catch (const TdsArgumentException& e) {
                ADD_FAILURE() << "refused " << text.toStdString() << ": " << e.Message().toStdString();
                continue;
            }
            ASSERT_EQ(parsed, built) << text.toStdString();
        }
    }
}

TEST(TdsDataSource, ParsesHostPortAndProtocolForms)
{
    struct Case {
        const char* text;
        const char* host;
        quint16 port;
        const char* instance = ""; // looked up only when no port is written
    } cases[] = {
        {"sql01", "sql01", 1433},
        {" sql01 , 1500 ", "sql01", 1500},
        {"tcp:sql01", "sql01", 1433},
        {"TCP:sql01,1501", "sql01", 1501},
        {"10.0.0.5,14330", "10.0.0.5", 14330},
        {"::1", "::1", 1433},
        {"fe80::1,2000", "fe80::1", 2000},
        {"[::1],1500", "::1", 1500},
        {"tcp:[2001:db8::5]", "2001:db8::5", 1433},
        {"sql01\\SQLEXPRESS,1600", "sql01", 1600},
        {"myserver.database.windows.net,1433", "myserver.database.windows.net", 1433},
        {"sql01\\SQLEXPRESS", "sql01", 1433, "SQLEXPRESS"},
        {"tcp:sql01.corp.example\\Dev_2$", "sql01.corp.example", 1433, "Dev_2$"},
        {"sql01\\A234567890123456", "sql01", 1433, "A234567890123456"},
        {"[::1]\\_x", "::1", 1433, "_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto source = TdsDataSource::Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(source.Host, QString::fromUtf8(c.host));
        EXPECT_EQ(source.Port, c.port);
        EXPECT_EQ(source.Instance, QString::fromUtf8(c.instance));
    }
}

// A connection string carries any data source; opening judges it.
TEST(TdsDataSource, RefusesWhatItCannotReach)
{
    for (const char* text : {"host,70000", "host,0", "np:host", "", " , 1433", "host\\", "host\\1st", "host\\$x",
             "host\\A2345678901234567", "host\\dev-1", "host\\a b", "host\\a\\b"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TdsDataSource::Parse(QString::fromUtf8(text)), TdsArgumentException);
    }
}

} // namespace
