// The prose view of an answer: plain runs only, code spans shaded, nothing loaded or opened.
#include "assistant/ui/InlineCode.h"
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

} // namespace
} // namespace Tarnwick::Desktop::Views
