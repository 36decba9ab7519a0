// The SQL display tokenizer: the lexical rules as a table, and invariants over random text.
#include "workspace/SqlTokens.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using K = SqlTokenKind;

struct SplitCase {
    const char16_t* text;
    std::vector<SqlToken> tokens;
};

class SqlTokensSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(SqlTokensSplit, GivesTheTokens)
{
    const SplitCase& c = GetParam();
    const QList<SqlToken> tokens = SqlTokens::Split(QString::fromUtf16(c.text));
    std::vector<QString> got;
    std::vector<QString> want;
    for (const SqlToken& t : tokens)
        got.push_back(t.ToString());
    for (const SqlToken& t : c.tokens)
        want.push_back(t.ToString());
    EXPECT_EQ(got, want) << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SqlTokensSplit,
    testing::Values(
        SplitCase{u"", {}},
        // A keyword, a blank and a keyword stay three tokens; case does not matter.
        SplitCase{u"select Select", {{K::Keyword, 0, 6}, {K::Plain, 6, 1}, {K::Keyword, 7, 6}}},
        // Plain runs merge: names, points, operators and blanks.
        SplitCase{u"dbo.Customer = x", {{K::Plain, 0, 16}}},
        SplitCase{u"dbo.[My Table]", {{K::Plain, 0, 4}, {K::Name, 4, 10}}},
        SplitCase{u"[a]]b] x", {{K::Name, 0, 6}, {K::Plain, 6, 2}}},
        SplitCase{u"'it''s' x", {{K::String, 0, 7}, {K::Plain, 7, 2}}},
        SplitCase{u"N'abc'", {{K::String, 0, 6}}},
        SplitCase{u"n'abc'", {{K::String, 0, 6}}},
        SplitCase{u"xN'abc'", {{K::Plain, 0, 2}, {K::String, 2, 5}}},
        // Unclosed string, name and block comment run to the end.
        SplitCase{u"'abc\nx", {{K::String, 0, 6}}},
        SplitCase{u"[abc", {{K::Name, 0, 4}}},
        SplitCase{u"/* a\nb", {{K::Comment, 0, 6}}},
        SplitCase{u"/* a */GO", {{K::Comment, 0, 7}, {K::Keyword, 7, 2}}},
        SplitCase{u"/*/ x */", {{K::Comment, 0, 8}}},
        SplitCase{u"-- note\nGO", {{K::Comment, 0, 7}, {K::Plain, 7, 1}, {K::Keyword, 8, 2}}},
        SplitCase{u"x --", {{K::Plain, 0, 2}, {K::Comment, 2, 2}}},
        SplitCase{u"- -", {{K::Plain, 0, 3}}},
        // Numbers: points and letters belong to them, a digit inside a word does not start one.
        SplitCase{u"1.5 0x1F 2e10", {{K::Number, 0, 3}, {K::Plain, 3, 1}, {K::Number, 4, 4}, {K::Plain, 8, 1},
                                      {K::Number, 9, 4}}},
        SplitCase{u"12abc", {{K::Number, 0, 5}}},
        SplitCase{u"t1", {{K::Plain, 0, 2}}},
        SplitCase{u"(10)", {{K::Plain, 0, 1}, {K::Number, 1, 2}, {K::Plain, 3, 1}}},
        // System functions are keywords; variables and temporary tables are not.
        SplitCase{u"@@ROWCOUNT", {{K::Keyword, 0, 10}}},
        SplitCase{u"@@", {{K::Keyword, 0, 2}}},
        SplitCase{u"@Select #INT", {{K::Plain, 0, 12}}},
        // Letters of any script are word characters.
        SplitCase{u"tablé INTé", {{K::Plain, 0, 10}}},
        SplitCase{u"SYSTEM_VERSIONING CONCAT_NULL_YIELDS_NULL", {{K::Keyword, 0, 17}, {K::Plain, 17, 1},
                                                                  {K::Keyword, 18, 23}}}));

TEST(SqlTokensKeywords, EveryListedWordIsAKeywordIgnoringCase)
{
    // A sample from each group, in mixed case, and near misses that are not.
    for (const char16_t* word : {u"ADD", u"with", u"Ansi_Nulls", u"xact_abort", u"datetime2", u"UniqueIdentifier",
                                 u"GO", u"sql_variant"})
        EXPECT_TRUE(SqlTokens::IsKeyword(QString::fromUtf16(word))) << QString::fromUtf16(word).toStdString();
    for (const char16_t* word : {u"", u"G", u"SELECTS", u"ROWCOUNT", u"VARCHAR2", u"NVARCHAR(MAX)", u"datetime3"})
        EXPECT_FALSE(SqlTokens::IsKeyword(QString::fromUtf16(word))) << QString::fromUtf16(word).toStdString();
}

TEST(SqlTokensKeywords, FirstUseFromManyThreadsAgrees)
{
    std::vector<std::thread> threads;
    std::atomic<int> found = 0;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] { found += SqlTokens::IsKeyword(u"Procedure") ? 1 : 0; });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(found.load(), 8);
}

QString Pieces(const SqlLine& line)
{
    QString out;
    for (const SqlPiece& piece : line.Pieces)
        out += SqlTokenKindName(piece.Kind) + ":" + piece.Text + "|";
    return out;
}

struct LinesCase {
    const char16_t* text;
    std::vector<const char16_t*> lines; // each line's pieces as "Kind:text|"...
};

class SqlTokensLines : public testing::TestWithParam<LinesCase> {};

TEST_P(SqlTokensLines, RegroupsPiecesByLine)
{
    const LinesCase& c = GetParam();
    const QList<SqlLine> lines = SqlTokens::Lines(QString::fromUtf16(c.text));
    std::vector<QString> got;
    std::vector<QString> want;
    for (const SqlLine& line : lines)
        got.push_back(Pieces(line));
    for (const char16_t* line : c.lines)
        want.push_back(QString::fromUtf16(line));
    EXPECT_EQ(got, want) << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SqlTokensLines,
    testing::Values(
        LinesCase{u"", {u""}},
        LinesCase{u"GO\n", {u"Keyword:GO|", u""}},
        LinesCase{u"GO\r\nSET x\r\n", {u"Keyword:GO|", u"Keyword:SET|Plain: x|", u""}},
        LinesCase{u"/* a\r\nb\n c */ GO", {u"Comment:/* a|", u"Comment:b|", u"Comment: c */|Plain: |Keyword:GO|"}},
        LinesCase{u"'x\n\ny", {u"String:'x|", u"", u"String:y|"}},
        LinesCase{u"-- a\r\n", {u"Comment:-- a|", u""}},
        // A carriage return inside a line is a character like any other.
        LinesCase{u"a\r'b'\r", {u"Plain:a\r|String:'b'|"}}));

// Random text over the characters that matter to the rules.
QString RandomSql(QRandomGenerator& random, int length)
{
    static const QString alphabet = QStringLiteral("SELECTgo N'[]-/*\r\n\t.@#_1x0é\u4e2d\u2028;()");
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random.bounded(alphabet.size()))];
    return text;
}

TEST(SqlTokensInvariants, RandomTextIsCoveredAndRegroupedExactly)
{
    QRandomGenerator random(20261217);
    for (int round = 0; round < 2000; ++round) {
        const QString text = RandomSql(random, int(random.bounded(60)));
        SCOPED_TRACE(text.toStdString());

        // Tokens are back to back, cover the text, and no two neighbours could merge.
        const QList<SqlToken> tokens = SqlTokens::Split(text);
        qsizetype at = 0;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            ASSERT_EQ(tokens[i].Start, at);
            ASSERT_GT(tokens[i].Length, 0);
            if (i > 0) {
                ASSERT_NE(tokens[i].Kind, tokens[i - 1].Kind);
            }
            at = tokens[i].End();
        }
        ASSERT_EQ(at, text.size());

        // One line per line feed plus one; each line's pieces join to its text without
        // the carriage returns that end it, and no piece is empty.
        const QList<SqlLine> lines = SqlTokens::Lines(text);
        const QStringList expected = text.split(u'\n');
        ASSERT_EQ(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = expected[i];
            while (line.endsWith(u'\r'))
                line.chop(1);
            EXPECT_EQ(lines[i].Text(), line);
            for (const SqlPiece& piece : lines[i].Pieces)
                EXPECT_FALSE(piece.Text.isEmpty());
        }
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
