#include "core/Diagnostics/SecretScrubber.h"

#include "support/main/TestMain.h"

#include <QFile>
#include <QStringList>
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
        {"authorization header loses scheme and all of its value", QStringLiteral("Authorization: Bearer abc.def-123, next\nline two"),
            QStringLiteral("Authorization: ***\nline two")},
        {"authorization basic", QStringLiteral("authorization=Basic dXNlcjpwYXNz;"), QStringLiteral("authorization=***;")},
        {"lower-case bearer", QStringLiteral("sent bearer abcDEF0123+/== to host"), QStringLiteral("sent Bearer *** to host")},
        {"web token", QStringLiteral("id eyJhbGciOi.eyJzdWIiOiIx.c2lnbmF0dXJl end"), QStringLiteral("id *** end")},
        {"web token without signature", QStringLiteral("eyJabcde.eyJfghij."), QStringLiteral("***")},
        {"url password", QStringLiteral("https://admin:s3cr3t@db.example.com/path"), QStringLiteral("https://admin:***@db.example.com/path")},
        {"connection string", QStringLiteral("Server=db;User ID=sa;Password=p@ss w;Encrypt=True"), QStringLiteral("Server=db;User ID=sa;Password=***;Encrypt=True")},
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

TEST(SecretScrubber, MasksTheSecretsOfARealisticCorpus)
{
    // One line per case: the text, a tab, the text as it must come out.
    QFile corpus(Tarnwick::Testing::SourceDir() + QStringLiteral("/tests/core/scrubber-corpus.tsv"));
    ASSERT_TRUE(corpus.open(QIODevice::ReadOnly | QIODevice::Text)) << corpus.fileName().toStdString();
    int line = 0;
    while (!corpus.atEnd()) {
        ++line;
        const QString text = QString::fromUtf8(corpus.readLine()).chopped(1);
        const QStringList parts = text.split(u'\t');
        ASSERT_EQ(parts.size(), 2) << "line " << line;
        EXPECT_EQ(SecretScrubber::Scrub(parts[0]).toStdString(), parts[1].toStdString()) << "line " << line;
    }
    EXPECT_GT(line, 0);
}

TEST(SecretScrubber, AHugeValueIsMaskedAloneInOnePass)
{
    const struct {
        const char* name;
        QString before;
        QString value;
        QString after;
        QString expected; // with the value masked
    } cases[] = {
        {"json string of 30,000 characters", QStringLiteral("{\"password\":\""), QString(30000, u'p'), QStringLiteral("\",\"user\":\"sa\"}"),
            QStringLiteral("{\"password\":\"***\",\"user\":\"sa\"}")},
        {"json string of 5 MB", QStringLiteral("{\"apiKey\":\""), QString(5 * 1024 * 1024, u'k'), QStringLiteral("\",\"model\":\"m\"}"),
            QStringLiteral("{\"apiKey\":\"***\",\"model\":\"m\"}")},
        {"json string of escapes", QStringLiteral("{\"token\":\""), QStringLiteral("\\n").repeated(200000), QStringLiteral("\"} ok"),
            QStringLiteral("{\"token\":\"***\"} ok")},
        {"connection string value", QStringLiteral("Server=db;Password=\""), QString(5 * 1024 * 1024, u'"'), QStringLiteral("\";Encrypt=True"),
            QStringLiteral("Server=db;Password=***;Encrypt=True")},
        {"authorization header", QStringLiteral("Authorization: Negotiate "), QString(5 * 1024 * 1024, u'Y'), QStringLiteral("\nnext"),
            QStringLiteral("Authorization: ***\nnext")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretScrubber::Scrub(c.before + c.value + c.after), c.expected) << c.name;

    // A long text with nothing secret in it comes back whole.
    const QString plain = QStringLiteral("{\"description\":\"") + QString(5 * 1024 * 1024, u'd') + QStringLiteral("\"}");
    EXPECT_EQ(SecretScrubber::Scrub(plain), plain);
}
