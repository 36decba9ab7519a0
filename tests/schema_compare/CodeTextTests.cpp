#include "schema_compare/CodeText.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using Kind = CodeText::TokenKind;
using Tarnwick::Core::OptionalText;

namespace {

struct T {
    Kind kind;
    const char16_t* text;
};

QString Joined(const QList<CodeText::Token>& tokens)
{
    QString out;
    for (const auto& t : tokens)
        out += t.Text;
    return out;
}

SchemaCompareOptions With(bool ws, bool comments = false, bool ignoreCase = false, bool brackets = false)
{
    SchemaCompareOptions o;
    o.IgnoreWhiteSpace = ws;
    o.IgnoreComments = comments;
    o.IgnoreCase = ignoreCase;
    o.IgnoreBrackets = brackets;
    return o;
}

} // namespace

TEST(CodeText, ReadCutsTokensByTheFirstRuleThatApplies)
{
    struct Case {
        const char16_t* input;
        std::vector<T> tokens;
    };
    const Case cases[] = {
        {u"SELECT  a,b", {{Kind::Word, u"SELECT"}, {Kind::Space, u"  "}, {Kind::Word, u"a"}, {Kind::Symbol, u","}, {Kind::Word, u"b"}}},
        {u"x--c\r\ny", {{Kind::Word, u"x"}, {Kind::Comment, u"--c\r"}, {Kind::Space, u"\n"}, {Kind::Word, u"y"}}},
        {u"--open", {{Kind::Comment, u"--open"}}},
        {u"/* a /* b */ c */d", {{Kind::Comment, u"/* a /* b */ c */"}, {Kind::Word, u"d"}}},
        {u"/* never closed", {{Kind::Comment, u"/* never closed"}}},
        {u"/*/", {{Kind::Comment, u"/*/"}}},
        {u"'it''s'x", {{Kind::String, u"'it''s'"}, {Kind::Word, u"x"}}},
        {u"N'x' n'y'", {{Kind::String, u"N'x'"}, {Kind::Space, u" "}, {Kind::String, u"n'y'"}}},
        {u"Nx'y", {{Kind::Word, u"Nx"}, {Kind::String, u"'y"}}},
        {u"'open", {{Kind::String, u"'open"}}},
        {u"[a]]b].[c", {{Kind::Quoted, u"[a]]b]"}, {Kind::Symbol, u"."}, {Kind::Quoted, u"[c"}}},
        {u"\"q\"\"x\"", {{Kind::Quoted, u"\"q\"\"x\""}}},
        {u"@p#t$1_\u00e9\u0663+-", {{Kind::Word, u"@p#t$1_\u00e9\u0663"}, {Kind::Symbol, u"+"}, {Kind::Symbol, u"-"}}},
        {u"a\u00a0\u2028b", {{Kind::Word, u"a"}, {Kind::Space, u"\u00a0\u2028"}, {Kind::Word, u"b"}}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        QList<CodeText::Token> expected;
        for (const T& t : c.tokens)
            expected.append(CodeText::Token{t.kind, QString::fromUtf16(t.text)});
        const auto tokens = CodeText::Read(input);
        EXPECT_EQ(tokens, expected) << input.toStdString();
        EXPECT_EQ(Joined(tokens), input);
    }
}

TEST(CodeText, TokenTextsJoinedGiveTheInputBack)
{
    // Random text over an alphabet rich in the scanner's special characters.
    const QString alphabet = QStringLiteral("-/*'N[]\"\n\r \tab_1$@.\u00e9\u0660\u00a0") + QChar(0xD800) + QChar(0xDC00);
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = rng.bounded(40);
        for (int i = 0; i < length; ++i)
            text += alphabet[rng.bounded(int(alphabet.size()))];
        const auto tokens = CodeText::Read(text);
        ASSERT_EQ(Joined(tokens), text);
        for (const auto& t : tokens)
            ASSERT_FALSE(t.Text.isEmpty());
    }
}

TEST(CodeText, TheHeadIsTheTokensUpToTheCountedOneThatIsNeitherSpaceNorComment)
{
    const QString text = QStringLiteral("/* made */ CREATE  VIEW [s].v -- x\nAS SELECT 1");
    const QList<CodeText::Token> all = CodeText::Read(text);
    const struct {
        qsizetype count;
        qsizetype tokens;
    } cases[] = {{0, 0}, {1, 3}, {2, 5}, {4, 8}, {5, 9}, {9, all.size()}, {-1, all.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(CodeText::ReadHead(text, c.count), all.first(c.tokens));
    }
}

TEST(CodeText, KeysUnderTheOptions)
{
    struct Case {
        const char16_t *a, *b;
        SchemaCompareOptions options;
        bool same;
    };
    const SchemaCompareOptions defaults;
    const Case cases[] = {
        {u"SELECT  a,b", u"SELECT a , b", defaults, true},
        {u"a+b", u"a +\n  b", defaults, true},
        {u"select", u"SELECT", defaults, false},
        {u"select", u"SELECT", With(true, false, true), true},
        {u"'abc'", u"'ABC'", With(true, false, true), false},
        {u"N'x'", u"'x'", With(true, true, true, true), false},
        {u"[dbo].[Orders]", u"dbo.Orders", With(true, false, false, true), true},
        {u"[dbo].[Orders]", u"dbo.Orders", defaults, false},
        {u"[Order Details]", u"Order Details", With(true, false, false, true), false},
        {u"[1st]", u"1st", With(true, false, false, true), false},
        {u"[$x]", u"$x", With(true, false, false, true), false},
        {u"\"x\"", u"x", With(true, false, false, true), false},
        {u"[a]]b]", u"a]]b", With(true, false, false, true), false},
        {u"[dbo].[t]", u"DBO.T", With(true, false, true, true), true},
        {u"a /* x */ b", u"a b", defaults, false},
        {u"a /* x */ b", u"a b", With(true, true), true},
        {u"a /*  x\n y */ b", u"a /* x y */ b", defaults, true},
        {u"a /* x */ b", u"a /* X */ b", With(true, false, true), true},
        {u"", u"   ", defaults, true},
        {u"", u"   ", With(false), false},
        {u"a  b", u"a b", With(false), false},
        // A line comment keeps the break that ends it: code moved into or out of it
        // never reads like live code.
        {u"SELECT 1 -- old\nDELETE FROM t", u"SELECT 1 -- old DELETE FROM t", defaults, false},
        {u"SELECT 1 -- old\nDELETE FROM t", u"SELECT 1 -- old\r\n\n  DELETE FROM t", defaults, true},
        {u"SELECT 1 -- old\nDELETE FROM t", u"SELECT 1 --  old\n\n  DELETE FROM t", defaults, true},
        {u"SELECT 1 -- x", u"SELECT 1 -- x\n", defaults, true},
        // Dropped comments and brackets never glue two words together.
        {u"a/*x*/b", u"ab", With(false, true), false},
        {u"a/*x*/b", u"a b", With(false, true), true},
        {u"[a]b", u"ab", With(false, false, false, true), false},
        {u"[a][b]", u"ab", With(false, false, false, true), false},
        {u"[a]N'x'", u"aN'x'", With(false, false, false, true), false},
        {u"a/*x*/+b", u"a+b", With(false, true), true},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        EXPECT_EQ(CodeText::Same(a, b, c.options), c.same)
            << "«" << a.toStdString() << "» vs «" << b.toStdString() << "»: «" << CodeText::Key(a, c.options).toStdString()
            << "» «" << CodeText::Key(b, c.options).toStdString() << "»";
        EXPECT_EQ(CodeText::Same(b, a, c.options), c.same);
    }
}

TEST(CodeText, KeyShapes)
{
    EXPECT_EQ(CodeText::Key(u"a+b", {}), u"a + b");
    EXPECT_EQ(CodeText::Key(u"  select [x]--c\n'q'", With(true, false, true, true)), u"SELECT X --C\n 'q'");
    EXPECT_EQ(CodeText::Key(u"a /* x */\tb", With(false)), u"a /* x */\tb");
}

TEST(CodeText, SameTreatsAbsentApartFromEmpty)
{
    const SchemaCompareOptions o;
    EXPECT_TRUE(CodeText::Same(std::nullopt, std::nullopt, o));
    EXPECT_FALSE(CodeText::Same(std::nullopt, u""_qs, o));
    EXPECT_FALSE(CodeText::Same(u""_qs, std::nullopt, o));
}

TEST(CodeText, FirstWordSkipsSpacesAndComments)
{
    const QString text = QStringLiteral("  /* head */ -- line\n CREATE VIEW v AS (SELECT 1)");
    EXPECT_EQ(CodeText::FirstWord(text, 0), text.indexOf(u"CREATE"));
    EXPECT_EQ(CodeText::FirstWord(text, text.indexOf(u"VIEW") - 1), text.indexOf(u"VIEW"));
    EXPECT_EQ(CodeText::FirstWord(u"(SELECT 1)", 0), -1);
    EXPECT_EQ(CodeText::FirstWord(u"  -- only a comment", 0), -1);
    EXPECT_EQ(CodeText::FirstWord(u"abc", 3), -1);
    EXPECT_EQ(CodeText::FirstWord(u"abc", 1), 1);
}

TEST(CodeText, PlainNames)
{
    for (const char16_t* name : {u"Orders", u"_x", u"@p", u"#tmp", u"a$1", u"\u00e9t\u00e9"})
        EXPECT_TRUE(CodeText::IsPlainName(QString::fromUtf16(name))) << QString::fromUtf16(name).toStdString();
    for (const char16_t* name : {u"", u"1st", u"$x", u"Order Details", u"a-b", u"a]b", u"\u0661x"})
        EXPECT_FALSE(CodeText::IsPlainName(QString::fromUtf16(name))) << QString::fromUtf16(name).toStdString();
}

TEST(SystemName, MatchesOnlyServerMadeNames)
{
    const struct {
        const char16_t* name;
        bool match;
    } cases[] = {
        {u"PK__Orders__3214EC07A1B2C3D4", true},
        {u"PK__Orders__3214EC07A1B2C3D", false},
        {u"DF__Customer__Name__5EBF139D", true},
        {u"UQ__t__0123456789ABCDEF", true},
        {u"FK__t__01234567", true},
        {u"CK__t__01234567", true},
        {u"PK_Orders__3214EC07", false},
        {u"pk__Orders__3214EC07", false},
        {u"PK__Orders__3214ec07", false},
        {u"PK__Orders__3214EC07A", false},
        {u"PK__Orders__3214EC07A1B2C3D4E", false},
        {u"PK____3214EC07", false},
        {u"PK___A__3214EC07", true},
        {u"XX__Orders__3214EC07", false},
        {u"PK_Orders", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemName::Matches(QStringView(c.name)), c.match) << QString::fromUtf16(c.name).toStdString();
    EXPECT_FALSE(SystemName::Matches(OptionalText()));
}
