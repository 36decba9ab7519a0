// How an answer's text becomes prose and code blocks, code spans and argument lines,
// including the re-split of a streaming answer from its last block.
#include "assistant/ui/AssistantBlockViewModel.h"
#include "assistant/ui/AssistantBlocks.h"
#include "assistant/ui/VisibleText.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::ViewModels {

void PrintTo(const AssistantBlock& block, std::ostream* out) { *out << block.ToString().toStdString(); }
void PrintTo(const AssistantSpan& span, std::ostream* out) { *out << span.ToString().toStdString(); }

namespace {

using AssistantBlocks::ArgumentLines;
using AssistantBlocks::Spans;
using AssistantBlocks::Split;

AssistantBlock Prose(const char* text) { return {false, QString(), QString::fromUtf8(text)}; }
AssistantBlock Code(const char* language, const char* text)
{
    return {true, QString::fromUtf8(language), QString::fromUtf8(text)};
}
AssistantSpan Plain(const char* text) { return {false, QString::fromUtf8(text)}; }
AssistantSpan CodeSpan(const char* text) { return {true, QString::fromUtf8(text)}; }

TEST(AssistantBlocksTest, SplitTable)
{
    struct Case {
        const char* name;
        const char* text;
        QList<AssistantBlock> blocks;
    };
    const Case cases[] = {
        {"prose, sql fence, prose", "Drop it:\n```sql\nDROP TABLE dbo.T;\n```\nDone.",
            {Prose("Drop it:"), Code("sql", "DROP TABLE dbo.T;"), Prose("Done.")}},
        {"unclosed fence keeps every line, a final line end gives an empty last line", "a\n```\nx\ny\n",
            {Prose("a"), Code("", "x\ny\n")}},
        {"three backticks and a word do not close", "```\n```sql\n```", {Code("", "```sql")}},
        {"blanks around the closing fence close it", "```\nx\n  ```  \nafter", {Code("", "x"), Prose("after")}},
        {"a fence with leading blanks is prose", "  ```sql\nx", {Prose("```sql\nx")}},
        {"blank lines stay inside one prose block", "p1\n\n\np2", {Prose("p1\n\n\np2")}},
        {"only blank lines give nothing", "\n\n  \n", {}},
        {"the empty text gives nothing", "", {}},
        {"carriage-return line ends", "Drop it:\r\n```sql\r\nDROP TABLE dbo.T;\r\n```\r\nDone.",
            {Prose("Drop it:"), Code("sql", "DROP TABLE dbo.T;"), Prose("Done.")}},
        {"a lone carriage return stays in its line", "```\na\rb\r\r\n```", {Code("", "a\rb\r")}},
        {"an empty fence is an empty code block", "```\n```", {Code("", "")}},
        {"language is trimmed", "```  tsql  \nGO\n```", {Code("tsql", "GO")}},
        {"four backticks open a fence", "````\nx\n```", {Code("`", "x")}},
        {"two backticks are prose", "``\nx", {Prose("``\nx")}},
        {"code lines are not trimmed", "```\n  indented  \n\n```", {Code("", "  indented  \n")}},
        {"hostile text stays as typed", "<img src=\"file:///etc/passwd\"> &amp; <a href=\"x\">y</a>",
            {Prose("<img src=\"file:///etc/passwd\"> &amp; <a href=\"x\">y</a>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Split(QString::fromUtf8(c.text)), c.blocks);
    }
}

TEST(AssistantBlocksTest, SpansTable)
{
    struct Case {
        const char* name;
        const char* text;
        QList<AssistantSpan> spans;
    };
    const Case cases[] = {
        {"a name inside a sentence", "Drop `dbo.T` now", {Plain("Drop "), CodeSpan("dbo.T"), Plain(" now")}},
        {"two adjacent backticks are a literal pair", "a``b", {Plain("a"), Plain("``"), Plain("b")}},
        {"a single backtick leaves the rest plain", "one ` two", {Plain("one ` two")}},
        {"one code span and nothing else", "`x`", {CodeSpan("x")}},
        {"the empty text", "", {}},
        {"code spans are not trimmed", "` a `", {CodeSpan(" a ")}},
        {"an unpaired backtick after a pair stays in one plain rest", "`a` `b", {CodeSpan("a"), Plain(" `b")}},
        {"markup inside code stays text", "`<b>x</b>`", {CodeSpan("<b>x</b>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Spans(QString::fromUtf8(c.text)), c.spans);
    }
}

TEST(AssistantBlocksTest, ArgumentLinesTable)
{
    struct Case {
        const char* name;
        const char* arguments;
        const char* lines;
    };
    const Case cases[] = {
        {"string, number and array in document order", R"({"name":"dbo.T","count":1.50,"ids":[1, 2]})",
            "name: dbo.T\ncount: 1.50\nids: [1, 2]"},
        {"an array root is returned unchanged", "[1,2]", "[1,2]"},
        {"unparsable text is returned unchanged", "{\"a\":", "{\"a\":"},
        {"blank arguments", "  \n ", ""},
        {"no arguments", "", ""},
        {"an empty object", "{ }", ""},
        {"escapes are decoded", R"({"q":"a\"b\u00e9", "k\u0041": null})", "q: a\"b\xC3\xA9\nkA: null"},
        {"a repeated member shows its last value in its first place", R"({"a":1,"b":2,"a":"three"})",
            "a: three\nb: 2"},
        {"nested values as written", R"( { "o" : {"x": [1,{"y":"}"}]} , "z" : true } )",
            "o: {\"x\": [1,{\"y\":\"}\"}]}\nz: true"},
        {"markup in a value stays text", R"({"s":"<a href=\"file:x\">&amp;</a>"})", "s: <a href=\"file:x\">&amp;</a>"},
        {"a name or a string stays on its line, nothing in it hidden",
            R"({"objects":"dbo.A\nB","x\ny":"dbo.A\\nB \u200b"})", "objects: dbo.A\\nB\nx\\ny: dbo.A\\\\nB \\u200B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArgumentLines(QString::fromUtf8(c.arguments)), QString::fromUtf8(c.lines));
    }
}

// What a name or a text that a model or a database wrote shows as: every character that
// shows nothing or moves the text after it written out, so no two names show alike.
TEST(AssistantBlocksTest, VisibleTextWritesOutWhatShowsNothing)
{
    const struct {
        const char* name;
        QString text;
        QString oneLine;
        QString lines; // the pieces joined, each escape between [ and ]
    } cases[] = {
        {"a line feed", QStringLiteral("dbo.A\nB"), QStringLiteral("dbo.A\\nB"), QStringLiteral("dbo.A\nB")},
        {"a backslash and an n", QStringLiteral("dbo.A\\nB"), QStringLiteral("dbo.A\\\\nB"), QStringLiteral("dbo.A\\nB")},
        {"a zero-width space", QStringLiteral("dbo.Pay\u200Broll"), QStringLiteral("dbo.Pay\\u200Broll"),
         QStringLiteral("dbo.Pay[\\u200B]roll")},
        {"a right-to-left override", QStringLiteral("dbo.\u202Egol.exe"), QStringLiteral("dbo.\\u202Egol.exe"),
         QStringLiteral("dbo.[\\u202E]gol.exe")},
        {"line ends and a tab", QStringLiteral("a\r\nb\tc\rd"), QStringLiteral("a\\r\\nb\\tc\\rd"),
         QStringLiteral("a\nb\tc[\\r]d")},
        {"separators and spaces that are not U+0020", QStringLiteral("a\u2028b\u00A0c d\u3000"),
         QStringLiteral("a\\u2028b\\u00A0c d\\u3000"), QStringLiteral("a[\\u2028]b[\\u00A0]c d[\\u3000]")},
        {"controls, a variation selector and a filler", QStringLiteral("a\u0000b\u007F\uFE0Fc\u3164"),
         QStringLiteral("a\\u0000b\\u007F\\uFE0Fc\\u3164"), QStringLiteral("a[\\u0000]b[\\u007F][\\uFE0F]c[\\u3164]")},
        {"past the basic plane: a tag is hidden, a letter is not", QString::fromUcs4(U"\U000E0041\U0001D400"),
         QStringLiteral("\\U000E0041") + QString::fromUcs4(U"\U0001D400"),
         QStringLiteral("[\\U000E0041]") + QString::fromUcs4(U"\U0001D400")},
        {"a lone surrogate", QString(QChar(0xD800)) + u'x', QStringLiteral("\\uD800x"), QStringLiteral("[\\uD800]x")},
        {"letters of any script stay", QStringLiteral("dbo.Zahlung_\u00FC\u05D0\u4E2D"), QStringLiteral("dbo.Zahlung_\u00FC\u05D0\u4E2D"),
         QStringLiteral("dbo.Zahlung_\u00FC\u05D0\u4E2D")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VisibleText::OneLine(c.text), c.oneLine);
        QString lines;
        for (const VisibleText::Piece& piece : VisibleText::Pieces(c.text))
            lines += piece.IsEscape ? u'[' + piece.Text + u']' : piece.Text;
        EXPECT_EQ(lines, c.lines);
        QString joined;
        for (const VisibleText::Piece& piece : VisibleText::Pieces(c.text))
            joined += piece.Text;
        EXPECT_EQ(VisibleText::ShownSize(c.text), joined.size());
    }
}

// Answers shaped like what models send, with the turns a streamed fence can take.
const char* const Corpus[] = {
    "Here is the script:\n\n```sql\nALTER TABLE [dbo].[T] ADD [C] int NULL;\nGO\n```\n\nRun it after `dbo.T` is backed up.\n",
    "Line one\r\nLine two\r\n```tsql\r\nSELECT 1;\r\n```\r\nTail with ` a lone backtick",
    "```\nnever closed\n  ```not a close\n\n",
    "  ```indented is prose\n``\n````four\ncode\n ``` \n\n\nafter\r\r\n```\n```\n",
    "a\rb\n\n```\r\nx\r\n```",
    // A fence closed and opened again within one piece, blanks around a close that is then
    // taken back, a carriage return that ends a code line, and long blank runs in prose.
    "Intro\n```sql\nA\r\nB\r\n```\n```\n ``` x\n  ```  \ntext   \n\n   \n  more  \n``",
    "   \n\n  lead\n```a b\n\n```\r\n\r\n`x`\r",
    "",
};

TEST(AssistantBlockSplitterTest, EveryPrefixEqualsSplittingItWhole)
{
    for (const char* answer : Corpus) {
        const QString text = QString::fromUtf8(answer);
        SCOPED_TRACE(answer);
        for (int pieceLength : {1, 2, 3, 7}) {
            AssistantBlockSplitter splitter;
            // The texts as a view model keeps them: only what Kept says is new is taken.
            QStringList mirror;
            for (qsizetype at = 0; at < text.size(); at += pieceLength) {
                const QList<AssistantBlock> before = splitter.Blocks();
                const int firstChanged = splitter.Append(QStringView(text).mid(at, pieceLength));
                const QString prefix = text.left(at + pieceLength);
                ASSERT_EQ(splitter.Blocks(), Split(prefix)) << "after " << prefix.size() << " characters";
                ASSERT_LE(firstChanged, before.size());
                EXPECT_EQ(splitter.Blocks().mid(0, firstChanged), before.mid(0, firstChanged))
                    << "blocks before the first changed one stay as they were";
                const QList<AssistantBlock>& after = splitter.Blocks();
                mirror.resize(after.size());
                for (int i = firstChanged; i < after.size(); ++i) {
                    const qsizetype kept = splitter.Kept(i);
                    if (kept < 0) {
                        mirror[i] = after[i].Text;
                        continue;
                    }
                    ASSERT_LT(i, before.size());
                    ASSERT_LE(kept, std::min(before[i].Text.size(), after[i].Text.size())) << "block " << i;
                    mirror[i] = mirror[i].left(kept) + after[i].Text.mid(kept);
                }
                for (int i = 0; i < after.size(); ++i)
                    ASSERT_EQ(mirror[i], after[i].Text) << "block " << i << " after " << prefix.size() << " characters";
            }
            splitter.Reset(QStringLiteral("fresh"));
            EXPECT_EQ(splitter.Blocks(), QList<AssistantBlock>({Prose("fresh")}));
        }
    }
}

TEST(AssistantBlockViewModelTest, UpdateAnnouncesIsCodeAlwaysAndTheTextsOnlyWhenTheyChange)
{
    AssistantBlockViewModel block(Code("sql", "SELECT"));
    QSignalSpy changed(&block, &ViewModelBase::PropertyChanged);
    block.Update(Code("sql", "SELECT"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("IsCode"));

    changed.clear();
    block.Update(Code("sql", "SELECT 1;"));
    QStringList names;
    for (const auto& call : changed)
        names.append(call.at(0).toString());
    EXPECT_EQ(names, QStringList({QStringLiteral("IsCode"), QStringLiteral("Text")}));
    EXPECT_TRUE(block.IsCode());
    EXPECT_EQ(block.Text.Get(), QStringLiteral("SELECT 1;"));
}

} // namespace
} // namespace Tarnwick::Desktop::ViewModels
