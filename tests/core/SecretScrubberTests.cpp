#include "core/Diagnostics/SecretScrubber.h"

#include <gtest/gtest.h>

using Tarnwick::Core::Diagnostics::SecretScrubber;

namespace {

struct ScrubCase {
    const char* name;
    QString input;
    QString expected;
};

} // namespace

TEST(SecretScrubber, MasksEverySecretKindAndKeepsTheRest)
{
    const ScrubCase cases[] = {
        {"plain text unchanged", QStringLiteral("SELECT name FROM sys.tables; -- ok ünïcode"), QStringLiteral("SELECT name FROM sys.tables; -- ok ünïcode")},
        {"authorization header loses scheme and value", QStringLiteral("Authorization: Bearer abc.def-123, next"), QStringLiteral("Authorization: ***, next")},
        {"authorization basic", QStringLiteral("authorization=Basic dXNlcjpwYXNz;"), QStringLiteral("authorization=***;")},
        {"lower-case bearer", QStringLiteral("sent bearer abcDEF0123+/== to host"), QStringLiteral("sent Bearer *** to host")},
        {"web token", QStringLiteral("id eyJhbGciOi.eyJzdWIiOiIx.c2lnbmF0dXJl end"), QStringLiteral("id *** end")},
        {"web token without signature", QStringLiteral("eyJabcde.eyJfghij."), QStringLiteral("***")},
        {"url password", QStringLiteral("https://admin:s3cr3t@db.example.com/path"), QStringLiteral("https://admin:***@db.example.com/path")},
        {"connection string", QStringLiteral("Server=db;User ID=sa;Password=p@ss w;Encrypt=True"), QStringLiteral("Server=db;User ID=sa;Password=*** w;Encrypt=True")},
        {"connection string quoted", QStringLiteral("Server=db;Password=\"a;b\";Encrypt=True"), QStringLiteral("Server=db;Password=***;Encrypt=True")},
        {"json apiKey keeps spelling", QStringLiteral("{\"apiKey\" : \"sk-123\", \"model\":\"x\"}"), QStringLiteral("{\"apiKey\":\"***\", \"model\":\"x\"}")},
        {"json value member masked whatever it holds", QStringLiteral("{\"value\":\"hello \\\"world\\\"\"}"), QStringLiteral("{\"value\":\"***\"}")},
        {"json number not masked", QStringLiteral("{\"apiKey\": 42}"), QStringLiteral("{\"apiKey\": 42}")},
        {"query code up to ampersand", QStringLiteral("https://host/cb?code=abc123&state=xyz"), QStringLiteral("https://host/cb?code=***&state=xyz")},
        {"shared access signature key", QStringLiteral("AccountKey=abc==;SharedAccessSignature='x y'"), QStringLiteral("AccountKey=***;SharedAccessSignature=***")},
        {"converted value", QStringLiteral("Conversion failed when converting the nvarchar value 'abc' to data type int."),
            QStringLiteral("Conversion failed when converting the nvarchar value '...' to data type int.")},
        {"duplicate key", QStringLiteral("Cannot insert duplicate key row. The duplicate key value is (7, abc)."),
            QStringLiteral("Cannot insert duplicate key row. The duplicate key value is (...).")},
        {"two duplicate keys merge into one match",
            QStringLiteral("The duplicate key value is (1).\nmore\nThe duplicate key value is (2). tail"),
            QStringLiteral("The duplicate key value is (...). tail")},
        {"truncated value", QStringLiteral("String or binary data would be truncated. Truncated value: 'secret row'."),
            QStringLiteral("String or binary data would be truncated. Truncated value: '...'.")},
    };
    for (const ScrubCase& c : cases)
        EXPECT_EQ(SecretScrubber::Scrub(c.input).toStdString(), c.expected.toStdString()) << c.name;
}

TEST(SecretScrubber, NoneAndEmptyGiveEmpty)
{
    EXPECT_EQ(SecretScrubber::Scrub(std::nullopt), QString());
    EXPECT_EQ(SecretScrubber::Scrub(QString()), QString());
}

TEST(SecretScrubber, WithoutSqlValuesLeavesSecretsToScrub)
{
    // Only row values: the deploy runner keeps the rest of SQL Server's message readable.
    EXPECT_EQ(SecretScrubber::WithoutSqlValues(QStringLiteral("Password=x; Truncated value: 'v'.")),
        QStringLiteral("Password=x; Truncated value: '...'."));
}

TEST(SecretScrubber, HugeInputNeverLetsASecretThrough)
{
    // A JSON string of several megabytes can exhaust the engine's stack; the value must
    // be masked either way.
    const QString secret = QStringLiteral("TOPSECRET") + QString(4 * 1024 * 1024, u'x');
    const QString text = QStringLiteral("{\"password\":\"") + secret + QStringLiteral("\"}");
    const QString scrubbed = SecretScrubber::Scrub(text);
    EXPECT_FALSE(scrubbed.contains(QStringLiteral("TOPSECRET")));
    EXPECT_LT(scrubbed.size(), 64);

    // A long ordinary text still comes back whole.
    const QString plain = QString(2 * 1024 * 1024, u'a') + QStringLiteral(" Password=hunter2");
    EXPECT_EQ(SecretScrubber::Scrub(plain), QString(2 * 1024 * 1024, u'a') + QStringLiteral(" Password=***"));
}
