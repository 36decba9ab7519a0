// The comparison settings window over its view model: loading when it opens, closing
// only on a successful save, every other way out saving nothing, the object list, and
// where the keyboard is on opening and after a pick or options window.
#include "app/Views/ComparisonSettingsWindow.h"

#include "app/Views/TwoLineList.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "support/core/ReadOnlyFolder.h"
#include "support/schema/SchemaBuilder.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

using namespace Tarnwick::Testing::SchemaBuilder;
using ViewModels::ComparisonSettingsViewModel;

Sql::SqlTarget Side(const QString& database) { return Testing::WindowsSide(QStringLiteral("sql01"), database); }

class SettingsWindowTest : public ::testing::Test {
protected:
    Testing::WorkspaceServices kit;

    SettingsWindowTest()
    {
        kit.sql->Schemas = {
            {"Src", DatabaseBuilder("sql01", "Src").Tables({Table("dbo", "A"), Table("dbo", "B")})},
            {"Tgt", DatabaseBuilder("sql01", "Tgt").Tables({Table("dbo", "A")})},
        };
    }

    static void Show(QDialog& window)
    {
        window.show();
        ASSERT_TRUE(Testing::WaitUntil([&] { return window.isVisible(); }));
    }
    // What the style sees of the button: focused, and the focus to be drawn.
    static bool ShowsFocus(QWidget* widget)
    {
        QStyleOptionButton option;
        option.initFrom(widget);
        return widget->hasFocus() && option.state.testFlag(QStyle::State_HasFocus)
            && option.state.testFlag(QStyle::State_KeyboardFocusChange);
    }
    static QLabel* LabelWith(QWidget& window, const QString& text)
    {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }
};

TEST_F(SettingsWindowTest, OpeningLoadsTheObjectsAndTheListFollowsTheFilter)
{
    ComparisonSettingsViewModel vm(kit.services, SavedComparison(Side("Src"), Side("Tgt")), std::nullopt);
    ComparisonSettingsWindow window(&vm);
    EXPECT_EQ(window.size(), QSize(860, 680));
    EXPECT_EQ(window.minimumSize(), QSize(640, 480));
    QLabel* hint = LabelWith(window, "Choose the source and the target to see their objects.");
    ASSERT_NE(hint, nullptr);
    Show(window);
    EXPECT_TRUE(hint->isVisible());
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm.HasObjects.Get(); }));
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(window.windowTitle(), "Edit Src to Tgt");
    EXPECT_NE(LabelWith(window, "3 of 3 objects ticked."), nullptr);

    QListView* list = window.List();
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "dbo.A");
    EXPECT_EQ(list->model()->index(1, 0).data(TwoLineListModel::DetailRole).toString(), "Table, same");

    window.findChild<QLineEdit*>()->setText(QStringLiteral("dbo.a"));
    EXPECT_EQ(vm.Filter.Get(), "dbo.a");
    EXPECT_EQ(QList<bool>({list->isRowHidden(0), list->isRowHidden(1), list->isRowHidden(2)}),
              QList<bool>({true, false, true}));

    // A click on a row ticks it; the tick-all box then shows the mixed state.
    window.findChild<QLineEdit*>()->clear();
    QCheckBox* allTicked = nullptr;
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->text().isEmpty())
            allTicked = box;
    ASSERT_NE(allTicked, nullptr);
    EXPECT_EQ(allTicked->checkState(), Qt::Checked);
    list->model()->setData(list->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(vm.Objects()[2]->IsChecked.Get());
    EXPECT_EQ(allTicked->checkState(), Qt::PartiallyChecked);
    allTicked->click();
    EXPECT_TRUE(vm.Objects()[2]->IsChecked.Get());
    EXPECT_EQ(allTicked->checkState(), Qt::Checked);
}

TEST_F(SettingsWindowTest, ClosesOnlyWhenSaveSucceeds)
{
    ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
    ComparisonSettingsWindow window(&vm);
    Show(window);
    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(vm.Error.Get(), "Choose the source and the target.");
    QLabel* error = LabelWith(window, "Choose the source and the target.");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());

    vm.Source.Set(Side("Src"));
    vm.Target.Set(Side("Tgt"));
    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(vm.Result.has_value());
}

TEST_F(SettingsWindowTest, ReplacingAnotherEntryIsAskedBeforeClosingAndNoKeepsThePicks)
{
    kit.store.Save(SavedComparison(Side("Src"), Side("Tgt")));
    ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
    ComparisonSettingsWindow window(&vm);
    Show(window);
    vm.Source.Set(Side("Src"));
    vm.Target.Set(Side(" TGT"));
    kit.dialogs.Answers = {false, true};

    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.dialogs.Asked.size() == 1; }));
    EXPECT_EQ(kit.dialogs.Asked.first(),
              (QStringList{"Replace Src to Tgt in the list?", "The list already holds a comparison of these two "
                                                              "databases. Replacing it loses its options and object "
                                                              "choices."}));
    Testing::PumpEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(vm.Result, std::nullopt);
    EXPECT_EQ(vm.Source.Get(), Side("Src"));
    EXPECT_EQ(vm.Target.Get(), Side(" TGT"));

    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(kit.dialogs.Asked.size(), 2);
    ASSERT_TRUE(vm.Result.has_value());
    EXPECT_EQ(vm.Result->Target, Side(" TGT"));
}

// The list is written from the window's save: a write that fails keeps the window open
// with every pick and says why, and the same save goes through once the folder takes
// files again. (It used to be written after the window had closed, losing the picks.)
TEST_F(SettingsWindowTest, ASaveThatCannotBeWrittenKeepsTheWindowOpenWithThePicks)
{
    ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
    ComparisonSettingsWindow window(&vm);
    Show(window);
    vm.Source.Set(Side("Src"));
    vm.Target.Set(Side("Tgt"));
    const OptionMap options({{QStringLiteral("comments"), true}});
    vm.Options.Set(options);
    {
        Testing::ScopedReadOnlyFolder folder(kit.folder.path());
        ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
        Testing::PumpEvents();
        EXPECT_TRUE(window.isVisible());
        ASSERT_TRUE(vm.Error.Get().has_value());
        EXPECT_TRUE(vm.Error.Get()->startsWith("Could not save the list of comparisons: ")) << vm.Error.Get()->toStdString();
        QLabel* error = LabelWith(window, *vm.Error.Get());
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(vm.Result, std::nullopt);
        EXPECT_FALSE(vm.Stored);
        EXPECT_EQ(vm.Source.Get(), Side("Src"));
        EXPECT_EQ(vm.Target.Get(), Side("Tgt"));
        EXPECT_EQ(vm.Options.Get(), options);
        EXPECT_TRUE(kit.store.Comparisons().isEmpty());
    }
    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    ASSERT_TRUE(Testing::WaitUntil([&] { return !window.isVisible(); }));
    EXPECT_TRUE(vm.Stored);
    ASSERT_EQ(kit.store.Comparisons().size(), 1);
    EXPECT_EQ(kit.store.Comparisons()[0].Options, options);
}

TEST_F(SettingsWindowTest, EveryOtherWayOutSavesNothing)
{
    const std::function<void(QDialog&)> ways[] = {
        [](QDialog& window) { Testing::PressKey(&window, Qt::Key_Escape); },
        [](QDialog& window) { Testing::ClickButton(&window, "Cancel"); },
        [](QDialog& window) { window.close(); },
    };
    for (const auto& leave : ways) {
        ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
        ComparisonSettingsWindow window(&vm);
        Show(window);
        // Enter is nobody's: it neither saves nor closes.
        window.findChild<QLineEdit*>()->setFocus();
        Testing::PressKey(&window, Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        leave(window);
        EXPECT_TRUE(Testing::WaitUntil([&] { return !window.isVisible(); }));
        EXPECT_EQ(vm.Error.Get(), std::nullopt) << "Save ran";
        EXPECT_EQ(vm.Result, std::nullopt);
    }
}

TEST_F(SettingsWindowTest, WithoutAViewModelNothingLoadsOrSaves)
{
    ComparisonSettingsWindow window(nullptr);
    Show(window);
    Testing::PumpEvents();
    EXPECT_TRUE(kit.sql->Calls().isEmpty());
    ASSERT_TRUE(Testing::ClickButton(&window, "Save and compare"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.List()->model(), nullptr);
}

TEST_F(SettingsWindowTest, TheKeyboardStartsOnTheSourceAndComesBackToTheButtonThatOpenedAWindow)
{
    ComparisonSettingsViewModel vm(kit.services, std::nullopt, std::nullopt);
    ComparisonSettingsWindow window(&vm);
    Show(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<QAbstractButton*> changes;
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == "Change...")
            changes << button;
    ASSERT_EQ(changes.size(), 2);
    QAbstractButton* options = Testing::FindButton(&window, "Options...");
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(Testing::WaitUntil([&] { return window.focusWidget() == changes[0]; }));
    EXPECT_TRUE(ShowsFocus(changes[0])) << "no control shows the focus on opening";

    // Each button is disabled while its window is open, which moves the focus on; when
    // the window closes (with or without a choice) the focus is back on that button.
    QWidget* focusWhileOpen = nullptr;
    kit.windows.OnPickDatabase = [&](ViewModels::PickDatabaseViewModel* pick) {
        focusWhileOpen = window.focusWidget();
        if (pick->Title.startsWith("Target")) {
            pick->Result = Side("Tgt");
            pick->IsDone.Set(true);
        }
    };
    kit.windows.OnOptions = [&](ViewModels::OptionsViewModel*) { focusWhileOpen = window.focusWidget(); };
    for (QAbstractButton* opener : {changes[0], changes[1], options}) {
        SCOPED_TRACE(opener->text().toStdString());
        opener->setFocus(Qt::TabFocusReason);
        focusWhileOpen = nullptr;
        Testing::PressKey(&window, Qt::Key_Space);
        ASSERT_TRUE(Testing::WaitUntil([&] { return focusWhileOpen != nullptr; }));
        EXPECT_NE(focusWhileOpen, opener);
        EXPECT_TRUE(Testing::WaitUntil([&] { return window.focusWidget() == opener; }));
        EXPECT_TRUE(ShowsFocus(opener));
    }
    EXPECT_EQ(vm.TargetName.Get(), "Tgt");
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
