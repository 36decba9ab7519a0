#include "sql/NamePatterns.h"
#include "sql/schema/SqlTypeNames.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql;
using Tarnwick::Sql::Schema::SqlTypeNames;
using Tarnwick::Testing::S;

TEST(SqlTypeNames, Format)
{
    struct Case {
        const char* type;
        const char* schema;
        bool userDefined;
        qint16 maxLength;
        quint8 precision;
        quint8 scale;
        const char* text;
        std::optional<qint32> dimensions = std::nullopt;
    };
    const Case cases[] = {
        {"nvarchar", "sys", false, 100, 0, 0, "nvarchar(50)"},
        {"nvarchar", "sys", false, -1, 0, 0, "nvarchar(max)"},
        {"nchar", "sys", false, 2, 0, 0, "nchar(1)"},
        {"varbinary", "sys", false, -1, 0, 0, "varbinary(max)"},
        {"char", "sys", false, 10, 0, 0, "char(10)"},
        {"varchar", "sys", false, 8000, 0, 0, "varchar(8000)"},
        {"binary", "sys", false, 16, 0, 0, "binary(16)"},
        {"decimal", "sys", false, 9, 18, 2, "decimal(18,2)"},
        {"numeric", "sys", false, 5, 38, 0, "numeric(38,0)"},
        {"datetime2", "sys", false, 8, 27, 7, "datetime2(7)"},
        {"time", "sys", false, 5, 16, 0, "time(0)"},
        {"datetimeoffset", "sys", false, 10, 34, 7, "datetimeoffset(7)"},
        {"int", "sys", false, 4, 10, 0, "int"},
        {"xml", "sys", false, -1, 0, 0, "xml"},
        {"sysname", "sys", false, 256, 0, 0, "sysname"},
        {"NVARCHAR", "sys", false, 100, 0, 0, "NVARCHAR"},
        {"Phone", "dbo", true, 40, 0, 0, "dbo.Phone"},
        {"nvarchar", "dbo", true, 40, 0, 0, "dbo.nvarchar"},
        {"Ph_1$#@", "_s9", true, 40, 0, 0, "_s9.Ph_1$#@"},
        {"Téléphone", "données", true, 40, 0, 0, "données.Téléphone"},
        // Names T-SQL cannot read bare are bracketed, part by part.
        {"My Type", "dbo", true, 4, 0, 0, "dbo.[My Type]"},
        {"Phone", "my schema", true, 4, 0, 0, "[my schema].Phone"},
        {"table", "dbo", true, 4, 0, 0, "dbo.[table]"},
        {"Phone", "User", true, 4, 0, 0, "[User].Phone"},
        {"9lives", "dbo", true, 4, 0, 0, "dbo.[9lives]"},
        {"#tmp", "dbo", true, 4, 0, 0, "dbo.[#tmp]"},
        {"@v", "dbo", true, 4, 0, 0, "dbo.[@v]"},
        {"a.b", "dbo", true, 4, 0, 0, "dbo.[a.b]"},
        {"x]", "s", true, 4, 0, 0, "s.[x]]]"},
        {"", "dbo", true, 4, 0, 0, "dbo.[]"},
        // A vector declares its dimensions; a server that does not say them leaves the name.
        {"vector", "sys", false, 20, 0, 0, "vector(3)", 3},
        {"vector", "sys", false, 7992, 0, 0, "vector(1998)", 1998},
        {"vector", "sys", false, 20, 0, 0, "vector"},
        {"json", "sys", false, -1, 0, 0, "json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(SqlTypeNames::Format(QString::fromUtf8(c.type), QString::fromUtf8(c.schema), c.userDefined,
                                         c.maxLength, c.precision, c.scale, c.dimensions)),
                  c.text)
            << c.type;
}

TEST(NamePatterns, Wildcards)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"dbo.*", "dbo.Orders", true},
        {"dbo.*", "DBO.orders", true},
        {"dbo.*", "dbo.", true},
        {"dbo.*", "sales.dbo.x", false},
        {"dbo.Order?", "dbo.Orders", true},
        {"dbo.Order?", "dbo.Order", false},
        {"dbo.Order?", "dbo.Orderss", false},
        {"  dbo.T  ", "dbo.T", true},
        {"   ", "", true},
        {"   ", "x", false},
        {"", "", true},
        {"*", "", true},
        {"*", "anything at all", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcabc", true},
        {"a*b*c", "acb", false},
        {"*.tmp*", "dbo.tmpx", true},
        {"*.tmp*", "dbo.temp", false},
        {"[a]%_", "[A]%_", true},
        {"[a]", "a", false},
        {"a%", "abc", false},
        {"a_c", "abc", false},
        {"?", "é", true},
        {"straße", "STRASSE", false},
        {"ÄÖ*", "äö.x", true},
        {"x?y", "x.y", true},
        {"*a", "bbbba", true},
        {"*a", "bbbbab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamePatterns::Wildcard(QString::fromUtf8(c.pattern)).Matches(QString::fromUtf8(c.name)), c.matches)
            << "'" << c.pattern << "' on '" << c.name << "'";
}

TEST(NamePatterns, ManyStarsOnALongNameStillAnswer)
{
    // A backtracking matcher takes exponential time here and the test never ends.
    const QString pattern = QString(QStringLiteral("*a")).repeated(30) + QStringLiteral("*b");
    const QString name = QString(u'a').repeated(5000);
    EXPECT_FALSE(NamePatterns::Wildcard(pattern).Matches(name));
    EXPECT_TRUE(NamePatterns::Wildcard(pattern).Matches(name + u'b'));
}

TEST(NamePatterns, Keeps)
{
    const auto includeDboExcludeTmp = NamePatterns::Keeps({"dbo.*"}, {"*.tmp*"});
    EXPECT_TRUE(includeDboExcludeTmp(u"dbo.Orders"));
    EXPECT_FALSE(includeDboExcludeTmp(u"dbo.tmpx"));
    EXPECT_FALSE(includeDboExcludeTmp(u"sales.Orders"));

    const auto excludeOnly = NamePatterns::Keeps({}, {"*.tmp*"});
    EXPECT_TRUE(excludeOnly(u"sales.Orders"));
    EXPECT_FALSE(excludeOnly(u"sales.TMP1"));

    const auto everything = NamePatterns::Keeps({}, {});
    EXPECT_TRUE(everything(u""));
    EXPECT_TRUE(everything(u"x.y"));

    const auto twoIncludes = NamePatterns::Keeps({"a.*", "b.*"}, {"b.x"});
    EXPECT_TRUE(twoIncludes(u"B.y"));
    EXPECT_FALSE(twoIncludes(u"b.X"));
    EXPECT_FALSE(twoIncludes(u"c.y"));
}
