// The comparison view: what shows for each bound member, the result list's selection
// and ticks, the detail pane and the double-click on the cards.
#include "support/workspace/ComparisonFixture.h"

#include "app/Views/ComparisonView.h"
#include "app/Views/DetailPane.h"
#include "app/Views/ResultListModel.h"
#include "app/Views/ResultListView.h"
#include "app/Views/ResultRowDelegates.h"
#include "app/Views/ScriptPane.h"
#include "app/Views/SqlLineBlock.h"
#include "app/Views/SqlLinesView.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/Views/BusyNote.h"
#include "desktop/Views/StatusBar.h"
#include "desktop/Views/StatusNote.h"
#include "support/widgets/WidgetTestKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using Testing::Compared;
using ViewModels::ObjectGroupViewModel;
using ViewModels::ObjectResultViewModel;

class ComparisonViewTest : public ::testing::Test {
public:
    void SetUp() override
    {
        view = std::make_unique<ComparisonView>(fixture.vm.get(), &edit);
        view->resize(1200, 800);
        view->show();
        Testing::PumpEvents();
    }

    // Tables: dbo.A, dbo.B (differ), dbo.C (only in source); Views: dbo.V (only in target).
    void ShowTwoKinds()
    {
        fixture.Show({Compared(SchemaObjectKind::Table, "dbo.A", ObjectState::Different),
            Compared(SchemaObjectKind::Table, "dbo.B", ObjectState::Different),
            Compared(SchemaObjectKind::Table, "dbo.C", ObjectState::OnlyInSource),
            Compared(SchemaObjectKind::View, "dbo.V", ObjectState::OnlyInTarget, std::nullopt,
                QStringLiteral("CREATE VIEW dbo.V\nAS SELECT 1 AS one")),
            Compared(SchemaObjectKind::View, "dbo.Same", ObjectState::Same)});
        Testing::PumpEvents();
    }

    ResultListView* List() const { return view->ResultList(); }
    ResultListModel* Model() const { return view->Results(); }
    QModelIndex Row(int row) const { return Model()->index(row); }
    auto* Selected() const { return fixture.vm->SelectedEntry.Get(); }
    void Click(int row, const QPoint& offset = QPoint(120, 0))
    {
        const QRect rect = List()->visualRect(Row(row));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.left(), rect.center().y()) + offset);
        Testing::PumpEvents(1);
    }
    void ClickBox(int row)
    {
        QStyleOptionViewItem option;
        option.initFrom(List());
        option.rect = List()->visualRect(Row(row));
        option.font = List()->font();
        option.widget = List();
        const QRect box = ResultRowDelegateBase::BoxRect(option, Row(row));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
        Testing::PumpEvents(1);
    }

    Testing::ComparisonFixture fixture;
    int edits = 0;
    bool editCanRun = true;
    Tarnwick::Desktop::ViewModels::Command edit{[this] { ++edits; }, [this] { return editCanRun; }};
    std::unique_ptr<ComparisonView> view;
};

TEST_F(ComparisonViewTest, BoundMembersShowAsTheyChange)
{
    const struct {
        const char* what;
        std::function<void(ViewModels::ComparisonViewModel&)> change;
        std::function<void(ComparisonView&)> expect;
    } cases[] = {
        {"error line follows Error",
            [](auto& vm) { vm.Error.Set(QStringLiteral("Login failed for <b>sa</b>.")); },
            [](ComparisonView& v) {
                EXPECT_TRUE(v.ErrorLine()->isVisible());
                EXPECT_EQ(v.ErrorLine()->text(), "Login failed for <b>sa</b>.");
                EXPECT_EQ(v.ErrorLine()->textFormat(), Qt::PlainText);
            }},
        {"no error, no line", [](auto& vm) { vm.Error.Set(std::nullopt); },
            [](ComparisonView& v) { EXPECT_FALSE(v.ErrorLine()->isVisible()); }},
        {"summary line", [](auto& vm) { vm.Summary.Set(QStringLiteral("1 different.")); },
            [](ComparisonView& v) {
                EXPECT_TRUE(v.SummaryLine()->isVisible());
                EXPECT_EQ(v.SummaryLine()->text(), "1 different.");
            }},
        {"summary gone", [](auto& vm) { vm.Summary.Set(std::nullopt); },
            [](ComparisonView& v) { EXPECT_FALSE(v.SummaryLine()->isVisible()); }},
        {"open script shows with a path", [](auto& vm) { vm.ScriptPath.Set(QStringLiteral("/tmp/deploy.sql")); },
            [](ComparisonView& v) {
                EXPECT_TRUE(v.OpenScriptButton()->isVisible());
                EXPECT_TRUE(v.OpenScriptButton()->isEnabled());
            }},
        {"open script hides without", [](auto& vm) { vm.ScriptPath.Set(std::nullopt); },
            [](ComparisonView& v) { EXPECT_FALSE(v.OpenScriptButton()->isVisible()); }},
        {"busy without a compare: Compare off, Cancel shown but off, note with progress",
            [](auto& vm) {
                vm.Progress.Set(QStringLiteral("Planning"));
                vm.IsBusy.Set(true);
            },
            [](ComparisonView& v) {
                EXPECT_FALSE(v.CompareButton()->isEnabled());
                EXPECT_TRUE(v.CancelButton()->isVisible());
                EXPECT_FALSE(v.CancelButton()->isEnabled());
                EXPECT_TRUE(v.Busy()->isVisible());
                EXPECT_EQ(v.Busy()->Text(), Core::OptionalText(QStringLiteral("Planning")));
                EXPECT_FALSE(v.OptionsButton()->isEnabled());
            }},
        {"not busy", [](auto& vm) { vm.IsBusy.Set(false); },
            [](ComparisonView& v) {
                EXPECT_TRUE(v.CompareButton()->isEnabled());
                EXPECT_FALSE(v.CancelButton()->isVisible());
                EXPECT_FALSE(v.Busy()->isVisible());
                EXPECT_TRUE(v.OptionsButton()->isEnabled());
                // Nothing compared yet: nothing to write.
                EXPECT_FALSE(v.ShowScriptButton()->isEnabled());
                EXPECT_FALSE(v.DeployButton()->isEnabled());
            }},
        {"status note", [](auto& vm) { vm.Message.Set(QStringLiteral("Cancelled. Nothing was compared.")); },
            [](ComparisonView& v) { EXPECT_EQ(v.Status()->Text(), Core::OptionalText(QStringLiteral("Cancelled. Nothing was compared."))); }},
        {"scope line follows the comparison's patterns",
            [](auto& vm) {
                SavedComparison saved = vm.Comparison.Get();
                saved.Include = Core::SharedList<QString>(QList<QString>{QStringLiteral("dbo.*")});
                vm.Comparison.Set(saved);
            },
            [](ComparisonView& v) {
                EXPECT_TRUE(v.ScopeLine()->isVisible());
                EXPECT_EQ(v.ScopeLine()->text(), "Only objects like dbo.*.");
            }},
        {"no scope", [](auto& vm) {
             SavedComparison saved = vm.Comparison.Get();
             saved.Include = {};
             vm.Comparison.Set(saved);
         },
            [](ComparisonView& v) { EXPECT_FALSE(v.ScopeLine()->isVisible()); }},
    };
    EXPECT_EQ(view->SourceDatabase()->text(), "Sales");
    EXPECT_EQ(view->TargetDatabase()->text(), "SalesCopy");
    EXPECT_EQ(view->SourceDetail()->text(), fixture.vm->SourceDetail.Get());
    EXPECT_FALSE(view->SourceDetail()->toolTip().isEmpty());
    EXPECT_TRUE(view->TargetDetail()->toolTip().isEmpty());
    EXPECT_FALSE(view->ListColumn()->isVisible());
    EXPECT_FALSE(view->PickHint()->isVisible());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*fixture.vm);
        Testing::PumpEvents(1);
        c.expect(*view);
    }
}

TEST_F(ComparisonViewTest, ResultListShowsEntriesAndFollowsTheFilter)
{
    ShowTwoKinds();
    EXPECT_TRUE(view->ListColumn()->isVisible());
    // Tables (3), dbo.A, dbo.B, dbo.C, Views (1), dbo.V: the same object is not listed.
    ASSERT_EQ(Model()->rowCount(), 6);
    EXPECT_TRUE(Row(0).data(ResultListModel::IsGroupRole).toBool());
    EXPECT_EQ(Row(0).data().toString(), "Tables (3)");
    EXPECT_EQ(Row(4).data().toString(), "Views (1)");
    EXPECT_EQ(Row(1).data(ResultListModel::StateClassRole).toString(), "differs");
    EXPECT_EQ(Row(3).data(ResultListModel::StateClassRole).toString(), "source");
    // Only in the target: not ticked at first.
    EXPECT_EQ(Row(4).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(Row(5).data(ResultListModel::StateClassRole).toString(), "target");
    EXPECT_FALSE(Row(0).flags().testFlag(Qt::ItemIsSelectable));

    QSignalSpy resets(Model(), &QAbstractItemModel::modelReset);
    QTest::keyClicks(view->FilterBox(), QStringLiteral(".b"));
    Testing::PumpEvents(1);
    EXPECT_EQ(fixture.vm->Filter.Get(), ".b");
    // "." keeps every entry, so the list stays as it was; "b" narrows it: one reset.
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Row(1).data().toString(), "dbo.B");

    QTest::keyClicks(view->FilterBox(), QStringLiteral("zz"));
    Testing::PumpEvents(1);
    EXPECT_EQ(Model()->rowCount(), 0);
    EXPECT_TRUE(view->FilterBox()->isVisible());
    EXPECT_EQ(Selected(), nullptr);
    EXPECT_TRUE(view->PickHint()->isVisible());
    EXPECT_FALSE(view->Detail()->isVisible());
}

TEST_F(ComparisonViewTest, SelectionSkipsHeadingsBothWays)
{
    ShowTwoKinds();
    // Rows: 0 Tables, 1 dbo.A, 2 dbo.B, 3 dbo.C, 4 Views, 5 dbo.V.
    const struct {
        const char* what;
        int start; // -1: nothing selected
        std::function<void(ComparisonViewTest&)> act;
        int expected; // -1: nothing selected
    } cases[] = {
        {"click a heading keeps the earlier row", 2, [](ComparisonViewTest& t) { t.Click(4); }, 2},
        {"click a heading with nothing selected selects nothing", -1, [](ComparisonViewTest& t) { t.Click(0); }, -1},
        {"click an object row selects it", 1, [](ComparisonViewTest& t) { t.Click(5); }, 5},
        {"a click below the last row keeps the row", 3,
            [](ComparisonViewTest& t) {
                QWidget* space = t.List()->viewport();
                ASSERT_FALSE(t.List()->indexAt(QPoint(40, space->height() - 4)).isValid());
                QTest::mouseClick(space, Qt::LeftButton, Qt::NoModifier, QPoint(40, space->height() - 4));
            },
            3},
        {"Down from the last of a kind reaches the next kind", 3,
            [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_Down); }, 5},
        {"Up across a heading", 5, [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_Up); }, 3},
        {"Up from the first row stays", 1, [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_Up); }, 1},
        {"Down from the last row stays", 5, [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_Down); }, 5},
        {"Home goes to the first object", 5, [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_Home); }, 1},
        {"End goes to the last object", 1, [](ComparisonViewTest& t) { QTest::keyClick(t.List(), Qt::Key_End); }, 5},
        {"the view model's choice shows in the list", 1,
            [](ComparisonViewTest& t) { t.fixture.vm->SelectedEntry.Set(t.Model()->EntryAt(3)); }, 3},
        {"the view model choosing a heading keeps the row", 2,
            [](ComparisonViewTest& t) { t.fixture.vm->SelectedEntry.Set(t.Model()->EntryAt(0)); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.vm->SelectedEntry.Set(c.start < 0 ? nullptr : Model()->EntryAt(c.start));
        List()->setFocus();
        Testing::PumpEvents(1);
        c.act(*this);
        Testing::PumpEvents(1);
        auto* expected = c.expected < 0 ? nullptr : Model()->EntryAt(c.expected);
        EXPECT_EQ(Selected(), expected);
        const QModelIndexList rows = List()->selectionModel()->selectedRows();
        if (c.expected < 0) {
            EXPECT_TRUE(rows.isEmpty());
            EXPECT_TRUE(view->PickHint()->isVisible());
        } else {
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.first().row(), c.expected);
            EXPECT_FALSE(view->PickHint()->isVisible());
            EXPECT_EQ(view->Detail()->Name()->text(), Model()->ObjectAt(c.expected)->Name());
        }
    }
}

TEST_F(ComparisonViewTest, TheFirstRowOfAGroupShowsItsHeadingToo)
{
    // Two kinds of 40 rows in a list of a few rows' height.
    QList<ComparedObject> objects;
    for (int i = 0; i < 40; ++i) {
        objects.append(Compared(SchemaObjectKind::Table, QStringLiteral("dbo.T%1").arg(i, 2, 10, QLatin1Char('0')), ObjectState::Different));
        objects.append(Compared(SchemaObjectKind::View, QStringLiteral("dbo.V%1").arg(i, 2, 10, QLatin1Char('0')), ObjectState::Different));
    }
    view->resize(1200, 420);
    const struct {
        const char* what;
        std::function<void(ComparisonViewTest&)> act;
        int heading;  // the heading that must be in view with the selected row after it
    } cases[] = {
        {"a new result selects its first row", [&objects](ComparisonViewTest& t) { t.fixture.Show(objects); }, 0},
        {"Home from the last row", [](ComparisonViewTest& t) {
             t.fixture.vm->SelectedEntry.Set(t.Model()->EntryAt(t.Model()->rowCount() - 1));
             Testing::PumpEvents(1);
             t.List()->setFocus();
             QTest::keyClick(t.List(), Qt::Key_Home);
         }, 0},
        {"Down onto the next kind", [](ComparisonViewTest& t) {
             t.fixture.vm->SelectedEntry.Set(t.Model()->EntryAt(40));
             Testing::PumpEvents(1);
             t.List()->setFocus();
             QTest::keyClick(t.List(), Qt::Key_Down);
         }, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(*this);
        Testing::PumpEvents();
        ASSERT_EQ(Selected(), Model()->EntryAt(c.heading + 1));
        const QRect heading = List()->visualRect(Row(c.heading));
        ASSERT_LT(List()->visualRect(Row(c.heading + 1)).height() * 3, List()->viewport()->height()) << "room for both";
        EXPECT_GE(heading.top(), 0) << "the heading above the selected row is in view";
        EXPECT_LE(heading.bottom(), List()->viewport()->height());
    }
}

TEST_F(ComparisonViewTest, ScriptsTooLongToMarkSayThatNoLineIsMarked)
{
    // The two sides differ in their first line only.
    const auto lines = [](int count, const QString& firstType) {
        QStringList text;
        for (int i = 0; i < count; ++i)
            text.append(QStringLiteral("    [C%1] %2 NULL,").arg(i).arg(i == 0 ? firstType : QStringLiteral("int")));
        return text.join(QLatin1Char('\n'));
    };
    const struct {
        const char* what;
        int sourceLines;
        int targetLines;
        bool saysSo;
    } cases[] = {
        {"both short", 12, 10, false},
        {"the limit itself", 3000, 3000, false},
        {"a long source", 3001, 10, true},
        {"a long target only", 10, 3001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.Show({Compared(SchemaObjectKind::Table, "dbo.Wide", ObjectState::Different, lines(c.sourceLines, QStringLiteral("int")), lines(c.targetLines, QStringLiteral("bigint")))});
        Testing::PumpEvents();
        ASSERT_EQ(Selected(), Model()->EntryAt(1));
        QLabel* note = view->Detail()->LinesNote();
        EXPECT_EQ(note->isVisible(), c.saysSo);
        if (c.saysSo) {
            EXPECT_EQ(note->text(), QStringLiteral("The lines that differ are not marked: a script has more than 3,000 lines."));
        }
        // Marked lines exist exactly when the difference ran.
        SqlLinesView* target = view->Detail()->TargetPane()->Lines();
        bool marked = false;
        for (int i = 0; i < target->Lines().size() && !marked; ++i)
            marked = target->IsMarked(i);
        EXPECT_EQ(marked, !c.saysSo);
    }
}

TEST_F(ComparisonViewTest, WhereTheWindowsBarShowsTheWorkTheLayoutStaysPutWhileBusy)
{
    ShowTwoKinds();
    // The view in a window with a status bar, as in the main window.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    view->setParent(&window);
    column->addWidget(view.get(), 1);
    auto* bar = new Tarnwick::Desktop::Views::StatusBar(&window);
    column->addWidget(bar);
    window.resize(1200, 800);
    window.show();
    Testing::PumpEvents();
    const auto listTop = [this, &window] { return List()->mapTo(&window, QPoint(0, 0)).y(); };
    const int idle = listTop();
    for (const Core::OptionalText& progress : {Core::OptionalText(), Core::OptionalText(QStringLiteral("Comparing..."))}) {
        fixture.vm->Progress.Set(progress);
        fixture.vm->IsBusy.Set(true);
        Testing::PumpEvents();
        EXPECT_TRUE(bar->Bar()->isVisible()) << "the bar shows the work";
        EXPECT_EQ(listTop(), idle) << progress.value_or("(no text)").toStdString();
        fixture.vm->IsBusy.Set(false);
        Testing::PumpEvents();
        EXPECT_FALSE(bar->Bar()->isVisible());
        EXPECT_EQ(listTop(), idle);
    }
    view->setParent(nullptr);
}

TEST_F(ComparisonViewTest, GroupBoxGoesFromMixedToTickedToClearAsOneRange)
{
    ShowTwoKinds();
    auto* group = Model()->GroupAt(0);
    ASSERT_NE(group, nullptr);
    Model()->ObjectAt(2)->IsChecked.Set(false);
    EXPECT_EQ(Row(0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));

    QSignalSpy changes(Model(), &QAbstractItemModel::dataChanged);
    ClickBox(0);
    EXPECT_EQ(group->AllTicked.Get(), std::optional<bool>(true));
    for (int row : {1, 2, 3})
        EXPECT_TRUE(Model()->ObjectAt(row)->IsChecked.Get());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.first().at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(changes.first().at(1).value<QModelIndex>().row(), 3);
    // The other kind is untouched, and the click selected nothing.
    EXPECT_FALSE(Model()->ObjectAt(5)->IsChecked.Get());
    EXPECT_EQ(Selected(), Model()->EntryAt(1));

    changes.clear();
    ClickBox(0);
    EXPECT_EQ(group->AllTicked.Get(), std::optional<bool>(false));
    for (int row : {1, 2, 3})
        EXPECT_FALSE(Model()->ObjectAt(row)->IsChecked.Get());
    EXPECT_EQ(changes.count(), 1);

    // A row's own box repaints that row and its heading.
    changes.clear();
    ClickBox(2);
    EXPECT_TRUE(Model()->ObjectAt(2)->IsChecked.Get());
    EXPECT_EQ(Row(0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    QList<int> repainted;
    for (const QList<QVariant>& change : changes)
        repainted.append(change.at(0).value<QModelIndex>().row());
    EXPECT_TRUE(repainted.contains(2));
    EXPECT_TRUE(repainted.contains(0));

    // Space ticks the current row, Shift+Space its group.
    fixture.vm->SelectedEntry.Set(Model()->EntryAt(5));
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Space);
    EXPECT_TRUE(Model()->ObjectAt(5)->IsChecked.Get());
    QTest::keyClick(List(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_FALSE(Model()->ObjectAt(5)->IsChecked.Get());
}

TEST_F(ComparisonViewTest, ObjectOnlyInTheTargetShowsNotInTheSource)
{
    ShowTwoKinds();
    fixture.vm->SelectedEntry.Set(Model()->EntryAt(5));
    Testing::PumpEvents(1);
    DetailPane* detail = view->Detail();
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(detail->TagText()->text(), Model()->ObjectAt(5)->StateText());
    EXPECT_TRUE(detail->SourcePane()->Missing()->isVisible());
    EXPECT_EQ(detail->SourcePane()->Missing()->text(), "Not in the source.");
    EXPECT_FALSE(detail->TargetPane()->Missing()->isVisible());
    EXPECT_FALSE(detail->SourcePane()->Lines()->isVisible());
    // The target's own lines, each marked: nothing on the source side matches them.
    SqlLinesView* target = detail->TargetPane()->Lines();
    EXPECT_TRUE(target->isVisible());
    ASSERT_EQ(target->Lines().size(), 2);
    EXPECT_EQ(target->Lines().at(1).Text(), "AS SELECT 1 AS one");
    EXPECT_TRUE(target->IsMarked(0));
    EXPECT_TRUE(target->IsMarked(1));
    EXPECT_FALSE(detail->ChangesBlock()->isVisible());
}

TEST_F(ComparisonViewTest, ThemeSwitchRecoloursRunsAndTints)
{
    using Tarnwick::Desktop::Styles::TarnwickStyles;
    using Tarnwick::Desktop::Styles::ThemeVariant;
    const ThemeVariant before = TarnwickStyles::Current();
    fixture.Show({Compared(SchemaObjectKind::Table, "dbo.A", ObjectState::Different, QStringLiteral("CREATE TABLE a\n(x int)"),
        QStringLiteral("CREATE TABLE a\n(x bigint)"))});
    fixture.vm->SelectedEntry.Set(Model()->EntryAt(1));
    Testing::PumpEvents();
    for (ScriptPane* pane : {view->Detail()->SourcePane(), view->Detail()->TargetPane()}) {
        SqlLinesView* lines = pane->Lines();
        ASSERT_EQ(lines->Lines().size(), 2);
        EXPECT_FALSE(lines->IsMarked(0));
        EXPECT_TRUE(lines->IsMarked(1));
        for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark, ThemeVariant::Light}) {
            const bool dark = variant == ThemeVariant::Dark;
            SCOPED_TRACE(std::string(pane->Which() == ScriptPane::Side::Source ? "source" : "target") + (dark ? " dark" : " light"));
            TarnwickStyles::Apply(variant);
            Testing::PumpEvents();
            const QImage image = lines->viewport()->grab().toImage();
            const int height = lines->LineHeight();
            const int top = 6; // the list's margin above the first line
            // The marked line shows the side's tint over what an unmarked line shows.
            const QColor plain = image.pixelColor(2, top + height / 2);
            const QColor marked = image.pixelColor(2, top + height + height / 2);
            const QColor tint = ScriptPane::MarkColour(pane->Which(), dark);
            auto blend = [&](int over, int under) { return (over * tint.alpha() + under * (255 - tint.alpha())) / 255; };
            EXPECT_NEAR(marked.red(), blend(tint.red(), plain.red()), 3);
            EXPECT_NEAR(marked.green(), blend(tint.green(), plain.green()), 3);
            EXPECT_NEAR(marked.blue(), blend(tint.blue(), plain.blue()), 3);
            // "CREATE" and "TABLE" are drawn in the variant's keyword colour.
            const QColor keyword = SqlColours::For(lines->palette()).Keyword;
            EXPECT_EQ(keyword, dark ? QColor(0x56, 0x9C, 0xD6) : QColor(0x00, 0x00, 0xFF));
            int near = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, top + height / 2);
                near += std::abs(c.red() - keyword.red()) + std::abs(c.green() - keyword.green()) + std::abs(c.blue() - keyword.blue()) < 40;
            }
            EXPECT_GT(near, 0);
        }
    }
    TarnwickStyles::Apply(before);
}

TEST_F(ComparisonViewTest, DoubleClickOnTheCardsEditsOnlyWhenTheCommandCanRun)
{
    for (bool canRun : {true, false}) {
        SCOPED_TRACE(canRun);
        editCanRun = canRun;
        edits = 0;
        QTest::mouseDClick(view->SourceDatabase(), Qt::LeftButton);
        QTest::mouseDClick(view->Cards(), Qt::LeftButton, Qt::NoModifier, QPoint(view->Cards()->width() / 2, 5));
        EXPECT_EQ(edits, canRun ? 2 : 0);
    }
    ComparisonView outside(fixture.vm.get());
    EXPECT_FALSE(outside.OnSidesDoubleTapped());
}

TEST_F(ComparisonViewTest, OutsideTextStaysPlain)
{
    fixture.Show({Compared(SchemaObjectKind::Table, "dbo.<b>Bold</b>", ObjectState::Different)});
    fixture.vm->SelectedEntry.Set(Model()->EntryAt(1));
    Testing::PumpEvents(1);
    EXPECT_EQ(view->Detail()->Name()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->Detail()->Name()->text(), "dbo.<b>Bold</b>");
    EXPECT_TRUE(view->Detail()->Name()->toolTip().contains("&lt;b&gt;"));
    EXPECT_TRUE(Row(1).data(Qt::ToolTipRole).toString().contains("&lt;b&gt;"));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
