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
    // A JSON string of several megabytes is masked whole.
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

TEST(SecretScrubber, HostileShapesOfAMegabyteComeOutAsTheRulesSay)
{
    // Each shape is an almost-match of one rule repeated: a scrubber that tries its
    // rule again at every position takes minutes over one of them.
    constexpr qsizetype Size = 1 << 20;
    const auto repeated = [](const QString& unit, qsizetype times) { return unit.repeated(times); };
    const struct {
        const char* name;
        QString unit;
        QString expectedPerTwoUnits; // empty: the text comes back unchanged
    } cases[] = {
        {"web token headers that never reach a dot", QStringLiteral("eyJ-"), QString()},
        {"a role in brackets that never closes", QStringLiteral("sp_setapprole ["), QString()},
        {"names at line starts with nothing after them", QStringLiteral("\npassword "), QString()},
        {"bearer after bearer", QStringLiteral("Bearer "), QStringLiteral("Bearer *** ")},
        {"T-SQL literals each closed by the next", QStringLiteral("password=N'"), QStringLiteral("password=***")},
        {"positional calls each closed by the next", QStringLiteral("sp_password '"), QStringLiteral("sp_password ***")},
        {"calls with a bracket that never closes", QStringLiteral("sp_addlogin ["), QString()},
        {"secret variables without a value", QStringLiteral("DECLARE @password varchar(5) "), QString()},
        {"command lines of options", QStringLiteral("xp_cmdshell '-P -P "),
            QStringLiteral("xp_cmdshell '-P *** xp_cmdshell '-P -P ")},
        {"comments with secret names", QStringLiteral("/* pwd: x */"), QStringLiteral("/* pwd: *** *//* pwd: *** */")},
        {"JSON strings that take the next quote", QStringLiteral("\"password\":\"\\\""),
            QStringLiteral("\"password\":\"***\"password\":\"\\\"")},
    };
    for (const auto& c : cases) {
        const qsizetype pairs = Size / c.unit.size() / 2;
        const QString text = repeated(c.unit, 2 * pairs);
        const QString expected = c.expectedPerTwoUnits.isEmpty() ? text : repeated(c.expectedPerTwoUnits, pairs);
        EXPECT_TRUE(SecretScrubber::Scrub(text) == expected) << c.name;
    }
}

TEST(SecretScrubber, AShortViewIsCutFirstAndAValueItLeavesOpenIsMasked)
{
    const struct {
        const char* name;
        QString text;
        qsizetype length;
        QString expected;
    } cases[] = {
        {"short enough: scrubbed whole, no dots", QStringLiteral("Password=hunter2"), 100, QStringLiteral("Password=***")},
        {"cut inside a JSON string", QStringLiteral("{\"password\":\"hunter2-and-more\"}"), 19,
            QStringLiteral("{\"password\":\"***...")},
        {"cut inside a quoted connection-string value", QStringLiteral("Server=db;Password='it''s;a secret';Encrypt=True"), 27,
            QStringLiteral("Server=db;Password=***...")},
        {"cut inside a T-SQL literal", QStringLiteral("CREATE LOGIN [x] WITH PASSWORD = N'Sup3r;Secret'"), 40,
            QStringLiteral("CREATE LOGIN [x] WITH PASSWORD = ***...")},
        {"cut inside a web token's header", QStringLiteral("token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.sig"), 11,
            QStringLiteral("token ***...")},
        {"cut inside a web token's payload", QStringLiteral("token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.sig"), 30,
            QStringLiteral("token ***...")},
        {"cut inside a URL's password", QStringLiteral("https://admin:s3cr3t@db.example"), 17, QStringLiteral("https://admin:***...")},
        {"cut inside a row value", QStringLiteral("Msg 2627: The duplicate key value is (42, N'Smith')."), 45,
            QStringLiteral("Msg 2627: The duplicate key value is (...")},
        {"cut inside an approle password", QStringLiteral("EXEC sp_setapprole 'Reports', 'Pa55;word';"), 34,
            QStringLiteral("EXEC sp_setapprole 'Reports', ***...")},
        {"never half a surrogate pair", QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("cd"), 3,
            QStringLiteral("ab...")},
        {"plain text is only cut", QStringLiteral("Service Unavailable: try again later"), 19, QStringLiteral("Service Unavailable...")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretScrubber::ScrubShort(c.text, c.length).toStdString(), c.expected.toStdString()) << c.name;
}

TEST(SecretScrubber, ProceduresWithoutSecretsComeBackUnchanged)
{
    // Real code that talks about passwords, tokens and pass phrases without holding one:
    // parameters, hashes, variables, comments, lower-case sqlcmd options.
    QFile corpus(Tarnwick::Testing::SourceDir() + QStringLiteral("/tests/core/scrubber-clean-procedures.sql"));
    ASSERT_TRUE(corpus.open(QIODevice::ReadOnly)) << corpus.fileName().toStdString();
    const QString text = QString::fromUtf8(corpus.readAll());
    for (const QString& procedure : text.split(QStringLiteral("\nGO\n"), Qt::SkipEmptyParts))
        EXPECT_EQ(SecretScrubber::Scrub(procedure).toStdString(), procedure.toStdString());
}
