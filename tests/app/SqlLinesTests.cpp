// Coloured SQL lines: the runs of one line, the theme's colours, and the scroll view that
// paints only the lines in view, with selection and copy.
#include "app/Views/SqlLineBlock.h"
#include "app/Views/SqlLinesView.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "support/widgets/WidgetTestKit.h"
#include "workspace/SqlTokens.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Tarnwick::Desktop::Styles::TarnwickStyles;
using Tarnwick::Desktop::Styles::ThemeVariant;

// Applies a theme variant for the length of a test, then puts the application's back.
class ScopedTheme {
public:
    explicit ScopedTheme(ThemeVariant variant)
        : variant_(TarnwickStyles::Current())
        , palette_(QApplication::palette())
        , sheet_(qApp->styleSheet())
    {
        TarnwickStyles::Apply(variant);
    }
    ~ScopedTheme()
    {
        TarnwickStyles::Apply(variant_);
        QApplication::setPalette(palette_);
        qApp->setStyleSheet(sheet_);
    }

private:
    ThemeVariant variant_;
    QPalette palette_;
    QString sheet_;
};

SqlLine FirstLine(const QString& text)
{
    return SqlTokens::Lines(text).first();
}

// "class:text" per run; a plain run shows as ":text".
QStringList Runs(const SqlLineBlock& block)
{
    QStringList runs;
    for (const QTextLayout::FormatRange& run : block.Runs())
        runs << run.format.property(SqlLineBlock::ClassProperty).toString() + u':' + block.Text().mid(run.start, run.length);
    return runs;
}

TEST(SqlLineBlockRuns, OneRunPerPieceWithItsClass)
{
    ScopedTheme light(ThemeVariant::Light);
    const struct {
        const char* text;
        QStringList runs;
    } cases[] = {
        {"SELECT [Name], N'x' -- note", {"keyword:SELECT", ": ", "name:[Name]", ":, ", "string:N'x'", ": ", "comment:-- note"}},
        {"ALTER TABLE t ADD c INT = 10", {"keyword:ALTER", ": ", "keyword:TABLE", ": t ", "keyword:ADD", ": c ", "keyword:INT",
                                           ": = ", "number:10"}},
        {"dbo.x", {":dbo.x"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SqlLineBlock block;
        block.SetLine(FirstLine(QString::fromUtf8(c.text)));
        EXPECT_EQ(Runs(block), c.runs) << c.text;
        EXPECT_EQ(block.Text(), QString::fromUtf8(c.text));
    }

    // Each class takes its own colour of the light set; plain runs keep the text colour.
    SqlLineBlock block;
    block.SetLine(FirstLine(QStringLiteral("GO 'a' --c")));
    const SqlColours& colours = SqlColours::Light();
    const QColor expected[] = {colours.Keyword, QColor(), colours.String, QColor(), colours.Comment};
    ASSERT_EQ(block.Runs().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QTextCharFormat& format = block.Runs()[i].format;
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(), expected[i]) << i;
    }
    EXPECT_EQ(colours.Keyword, QColor(0x00, 0x00, 0xFF));
}

TEST(SqlLineBlockRuns, ANewLineReplacesEveryRunAndNoLineEmptiesIt)
{
    SqlLineBlock block;
    block.SetLine(FirstLine(QStringLiteral("SELECT 'a'")));
    ASSERT_EQ(block.Runs().size(), 3);
    block.SetLine(FirstLine(QStringLiteral("x")));
    EXPECT_EQ(Runs(block), QStringList({":x"}));
    block.SetLine(SqlLine{});
    EXPECT_TRUE(block.Runs().isEmpty());
    block.SetLine(std::nullopt);
    EXPECT_TRUE(block.Runs().isEmpty());
    EXPECT_TRUE(block.Text().isEmpty());
}

TEST(SqlLineBlockRuns, ThemeSwitchRecoloursAnOpenLine)
{
    ScopedTheme theme(ThemeVariant::Light);
    QWidget window;
    auto* block = new SqlLineBlock(&window);
    block->SetLine(FirstLine(QStringLiteral("SELECT 1")));
    window.show();
    EXPECT_EQ(block->Runs()[0].format.foreground().color(), SqlColours::Light().Keyword);

    TarnwickStyles::Apply(ThemeVariant::Dark);
    Testing::PumpEvents();
    EXPECT_EQ(block->Runs()[0].format.foreground().color(), QColor(0x56, 0x9C, 0xD6));
    EXPECT_EQ(block->Runs()[2].format.foreground().color(), SqlColours::Dark().Number);

    TarnwickStyles::Apply(ThemeVariant::Light);
    Testing::PumpEvents();
    EXPECT_EQ(block->Runs()[0].format.foreground().color(), SqlColours::Light().Keyword);
}

QString Script(int lines)
{
    QString script;
    for (int i = 0; i < lines; ++i)
        script += QStringLiteral("INSERT INTO [dbo].[T] VALUES (%1, N'row %1', N'a value that makes the line wider than the view') -- line\r\n").arg(i);
    return script;
}

struct ShownView {
    QWidget window;
    SqlLinesView* view = new SqlLinesView(&window);

    explicit ShownView(const QString& script)
    {
        view->SetLines(SqlTokens::Lines(script));
        window.resize(500, 300);
        view->resize(500, 300);
        window.show();
        view->setFocus();
        Testing::PumpEvents();
        view->viewport()->repaint();
    }
};

TEST(SqlLinesViewPaint, PaintsOnlyTheLinesInViewAtTheTopAndAtTheEnd)
{
    ShownView shown(Script(100000));
    SqlLinesView* view = shown.view;
    const int fit = view->viewport()->height() / view->LineHeight() + 1;
    EXPECT_GT(view->LinesPaintedLast(), 0);
    EXPECT_LE(view->LinesPaintedLast(), fit);

    // Ctrl+End: the last line (the empty one after the final line feed) is in view.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    view->viewport()->repaint();
    EXPECT_EQ(view->Cursor().Line, 100000);
    EXPECT_GE(view->FirstVisibleLine() + view->LinesPaintedLast(), 100001);
    EXPECT_LE(view->LinesPaintedLast(), fit);
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0) << "lines wider than the view scroll sideways";
}

TEST(SqlLinesViewPaint, MarkedLinesGetTheMarkColourOfTheVariantInForce)
{
    ScopedTheme theme(ThemeVariant::Light);
    ShownView shown(QStringLiteral("a\nb\nc"));
    SqlLinesView* view = shown.view;
    view->SetMarks({false, true});
    view->SetMarkColours(QColor(255, 0, 0), QColor(0, 0, 255));
    const int x = view->viewport()->width() - 4;
    auto at = [&](int line) {
        const QImage image = view->viewport()->grab().toImage();
        return image.pixelColor(int(x * image.devicePixelRatio()),
            int((line * view->LineHeight() + view->LineHeight() / 2) * image.devicePixelRatio()));
    };
    EXPECT_EQ(at(1), QColor(255, 0, 0));
    EXPECT_NE(at(0), QColor(255, 0, 0));
    EXPECT_NE(at(2), QColor(255, 0, 0)) << "a missing flag is no mark";

    TarnwickStyles::Apply(ThemeVariant::Dark);
    Testing::PumpEvents();
    EXPECT_EQ(at(1), QColor(0, 0, 255));
}

TEST(SqlLinesViewSelection, KeyboardMouseAndCopy)
{
    ShownView shown(QStringLiteral("SELECT 1\r\nFROM t\r\nGO"));
    SqlLinesView* view = shown.view;
    const int lineHeight = view->LineHeight();

    const struct {
        const char* what;
        std::function<void()> act;
        QString selected;
    } cases[] = {
        {"Ctrl+A", [&] { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); }, "SELECT 1\nFROM t\nGO"},
        {"Shift+Down and Shift+Right from the start", [&] {
             QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
             QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
             QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
         }, "SELECT 1\nF"},
        {"Shift+End then Shift+Left", [&] {
             QTest::keyClick(view, Qt::Key_Home);
             QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
             QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
         }, "FROM "},
        {"Shift+Left across a line end", [&] {
             view->Select({1, 0}, {1, 0});
             QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
         }, "\n"},
        {"a move without Shift drops the selection", [&] { QTest::keyClick(view, Qt::Key_Right); }, ""},
        {"double-click takes a word", [&] {
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, lineHeight + lineHeight / 2));
         }, "FROM"},
        {"drag from the first line to the end of the third", [&] {
             const QPoint start(0, lineHeight / 2);
             const QPoint end(view->viewport()->width() - 2, lineHeight * 2 + lineHeight / 2);
             QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
             QMouseEvent move(QEvent::MouseMove, end, view->viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                 Qt::NoModifier);
             QApplication::sendEvent(view->viewport(), &move);
             QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, end);
         }, "SELECT 1\nFROM t\nGO"},
    };
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(view->SelectedText(), c.selected) << c.what;
    }

    // Ctrl+C puts the selection on the clipboard; with nothing selected it leaves it be.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    view->Select({0, 7}, {1, 4});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "1\nFROM");
    view->Select({0, 0}, {0, 0});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "1\nFROM");

    // A new list starts unselected at the top.
    view->SelectAll();
    view->SetLines(SqlTokens::Lines(QString()));
    EXPECT_FALSE(view->HasSelection());
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedText(), "");
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
