// The prose view of an answer: plain runs only, code spans shaded, nothing loaded or opened.
#include "assistant/ui/InlineCode.h"
#include "assistant/ui/VisibleText.h"
#include "desktop/Styles/TarnwickStyles.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace Tarnwick::Desktop::Views {
namespace {

struct TextRun {
    QString Text;
    bool IsCode;
    QColor Background;
};

QList<TextRun> Runs(const InlineCode& view, bool& sawMarkup)
{
    QList<TextRun> runs;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            sawMarkup = sawMarkup || format.isImageFormat() || format.isAnchor() || !format.anchorHref().isEmpty();
            runs.append({fragment.text(), format.fontFamilies().toStringList() == InlineCode::MonospaceFamilies(),
                format.background().color()});
        }
    }
    return runs;
}

TEST(InlineCodeTest, HostileTextShowsLiterallyWithCodeSpansShaded)
{
    const QString hostile = QStringLiteral(R"(See <img src="file:///etc/passwd"> and <a href="https://x">me</a> <b>&amp;</b> )");
    struct Case {
        const char* name;
        QString text;
        QString shown;
        QStringList codeRuns;
    };
    const Case cases[] = {
        {"no code span: the whole text as typed", hostile + QStringLiteral("` lone"), hostile + QStringLiteral("` lone"), {}},
        {"code spans among markup", hostile + QStringLiteral("`<b>dbo.T</b>` end"),
            hostile + QStringLiteral("<b>dbo.T</b> end"), {QStringLiteral("<b>dbo.T</b>")}},
    };
    InlineCode view;
    view.setPalette(Styles::TarnwickStyles::LightPalette());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.SetText(c.text);
        EXPECT_EQ(view.toPlainText(), c.shown);
        bool sawMarkup = false;
        QStringList codeRuns;
        for (const TextRun& run : Runs(view, sawMarkup)) {
            if (run.IsCode) {
                codeRuns.append(run.Text);
                EXPECT_EQ(run.Background, view.palette().color(QPalette::AlternateBase));
            }
        }
        EXPECT_FALSE(sawMarkup) << "no image or link format came from the text";
        EXPECT_EQ(codeRuns, c.codeRuns);
        EXPECT_FALSE(view.textInteractionFlags() & Qt::LinksAccessibleByMouse);
        EXPECT_TRUE(view.isReadOnly());
    }
}

// A character that shows nothing or moves the text after it shows as its escape, in the
// error colour and the code face, so it never reads as text the model typed; a typed
// backslash stays as it is, in the text's own colour.
TEST(InlineCodeTest, HiddenCharactersShowAsEscapesSetApartFromTypedText)
{
    for (const InlineCode::Runs kind : {InlineCode::Runs::Prose, InlineCode::Runs::Verbatim}) {
        InlineCode view(nullptr, kind);
        view.setPalette(Styles::TarnwickStyles::DarkPalette());
        view.SetText(QStringLiteral("dbo.Pay\u200Broll and \\u200B, `dbo.\u202Egol`"));
        const QColor escape = Styles::TarnwickStyles::ErrorColor(view.palette());
        bool sawMarkup = false;
        QStringList escapes;
        QString shown;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                shown += fragment.text();
                if (fragment.charFormat().foreground().color() == escape) {
                    escapes.append(fragment.text());
                    EXPECT_EQ(fragment.charFormat().fontFamilies().toStringList(), InlineCode::MonospaceFamilies());
                }
            }
        EXPECT_EQ(escapes, (QStringList{"\\u200B", "\\u202E"}));
        EXPECT_EQ(shown, kind == InlineCode::Runs::Prose ? QStringLiteral("dbo.Pay\\u200Broll and \\u200B, dbo.\\u202Egol")
                                                         : QStringLiteral("dbo.Pay\\u200Broll and \\u200B, `dbo.\\u202Egol`"));
        Runs(view, sawMarkup);
        EXPECT_FALSE(sawMarkup);
    }
}

TEST(InlineCodeTest, TheCodeShadeFollowsAThemeSwitch)
{
    InlineCode view;
    view.setPalette(Styles::TarnwickStyles::LightPalette());
    view.SetText(QStringLiteral("Drop `dbo.T` now"));
    view.setPalette(Styles::TarnwickStyles::DarkPalette());
    bool sawMarkup = false;
    const QList<TextRun> runs = Runs(view, sawMarkup);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[1].IsCode);
    EXPECT_EQ(runs[1].Text, QStringLiteral("dbo.T"));
    EXPECT_EQ(runs[1].Background, Styles::TarnwickStyles::DarkPalette().color(QPalette::AlternateBase));
}

// A growing answer shows the same runs as the whole text set at once, and an added
// piece changes the document only from where the last run began.
TEST(InlineCodeTest, GrowingTextShowsWhatTheWholeTextShowsAndKeepsWhatWasShown)
{
    // Hidden characters among them, a line end written "\r\n" and a pair of surrogates,
    // each of which a growing text may end in the middle of.
    const QString answer = QStringLiteral("Column `c1` of `dbo.T` changes.\r\nA lone ` stays\u200B\nand `x\u202E`` y` ends ")
        + QString::fromUcs4(U"\U0001D400 \U000E0041 `");
    for (const InlineCode::Runs kind : {InlineCode::Runs::Prose, InlineCode::Runs::Verbatim}) {
        InlineCode growing(nullptr, kind);
        int earliestChange = 0;
        QObject::connect(growing.document(), &QTextDocument::contentsChange, &growing,
            [&earliestChange](int position, int, int) { earliestChange = std::min(earliestChange, position); });
        for (qsizetype length = 1; length <= answer.size(); ++length) {
            const QString text = answer.left(length);
            const int before = int(growing.toPlainText().size());
            earliestChange = before;
            growing.SetText(text);
            InlineCode whole(nullptr, kind);
            whole.SetText(text);
            bool sawMarkup = false;
            QList<TextRun> grown = Runs(growing, sawMarkup);
            QList<TextRun> set = Runs(whole, sawMarkup);
            ASSERT_EQ(growing.toPlainText(), whole.toPlainText()) << length;
            ASSERT_EQ(grown.size(), set.size()) << length;
            for (qsizetype i = 0; i < grown.size(); ++i) {
                EXPECT_EQ(grown[i].Text, set[i].Text) << length;
                EXPECT_EQ(grown[i].IsCode, set[i].IsCode) << length;
            }
            // Nothing before the last run of what was shown changed; code text only grew,
            // but for a last character whose escape the next one may change.
            int lastRunStart = text.size() >= 2 && (text[length - 2] == u'\r' || text[length - 2].isHighSurrogate()) ? 0 : before;
            if (kind == InlineCode::Runs::Prose) {
                const QList<ViewModels::AssistantSpan> shown = ViewModels::AssistantBlocks::Spans(answer.left(length - 1));
                lastRunStart = 0;
                for (qsizetype i = 0; i + 1 < shown.size(); ++i)
                    lastRunStart += int(ViewModels::VisibleText::ShownSize(shown[i].Text));
            }
            EXPECT_GE(earliestChange, lastRunStart) << length;
        }
        EXPECT_TRUE(growing.toPlainText().contains(QStringLiteral("stays\\u200B\nand"))) << "hidden, shown as its escape";
        growing.SetText(QStringLiteral("Short `x`."));
        EXPECT_EQ(growing.toPlainText(), kind == InlineCode::Runs::Prose ? QStringLiteral("Short x.") : QStringLiteral("Short `x`."));
    }
}

} // namespace
} // namespace Tarnwick::Desktop::Views
