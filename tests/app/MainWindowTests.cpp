// The main window over a real main view model (stores in a temporary folder, fake
// sign-in, scripted windows and SQL service): its menu and its Alt keys, the list and its
// keys, the Tab order, the hint, the status bar's message, the refusal to close during a
// deploy, and outside text shown as plain text.
#include "app/Views/MainWindow.h"

#include "desktop/ViewModels/Command.h"
#include "desktop/Views/AccountMenu.h"
#include "desktop/Views/ElidedLabel.h"
#include "desktop/Views/MenuKeys.h"
#include "desktop/Views/StatusBar.h"
#include "support/schema/SchemaBuilder.h"
#include "support/core/HeldPool.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::Views {
namespace {

namespace T = Tarnwick::Testing;
using Tarnwick::Desktop::ViewModels::CommandBase;
using ViewModels::MainViewModel;

SavedComparison Saved(const QString& source, const QString& target)
{
    const auto side = [](const QString& database) {
        return Sql::SqlTarget{QStringLiteral("sql01"), database, Sql::SqlSignIn::Windows, false, std::nullopt};
    };
    return SavedComparison(side(source), side(target));
}

class MainWindowTest : public ::testing::Test {
protected:
    void Open()
    {
        vm_ = std::make_unique<MainViewModel>(w_.services);
        window_ = std::make_unique<MainWindow>();
        Tarnwick::Desktop::Views::MenuKeys::Attach(window_.get());
        window_->SetViewModel(vm_.get());
        window_->show();
        window_->activateWindow();
        T::PumpEvents();
    }

    // Dev holds a table that Prod and Test lack, so comparing it gives a deploy.
    void ServeDevWithATable()
    {
        using namespace Testing::SchemaBuilder;
        w_.sql->Schemas.insert(QStringLiteral("Dev"), DatabaseBuilder(QStringLiteral("sql01"), QStringLiteral("Dev"))
                                                          .With([](Sql::Schema::DatabaseSchema& schema) {
                                                              schema.Tables = Core::SharedList<Sql::Schema::TableInfo>{
                                                                  Table(QStringLiteral("dbo"), QStringLiteral("Order"))
                                                                      .Columns({Column(QStringLiteral("Id"))})};
                                                          }));
    }

    T::WorkspaceServices w_;
    std::unique_ptr<MainViewModel> vm_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, TheMenuHasEveryItemInOrderWithItsKeysAndCommands)
{
    Open();
    using Get = CommandBase* (*)(MainViewModel&);
    struct Row {
        QString menu;
        QString text;  // empty: a separator
        QString keys;
        Get command;
    };
    const auto cmd = []<auto Member>() -> Get { return [](MainViewModel& vm) -> CommandBase* { return (vm.*Member)(); }; };
    const std::vector<Row> expected{
        {"&File", "New comparison...", "Ctrl+N", cmd.operator()<&MainViewModel::NewComparisonCommand>()},
        {"&File", "Open project...", "Ctrl+O", cmd.operator()<&MainViewModel::OpenProjectCommand>()},
        {"&File", "Save as project...", "Ctrl+Shift+S", cmd.operator()<&MainViewModel::SaveProjectCommand>()},
        {"&File", "", "", nullptr},
        {"&File", "Save deploy script...", "Ctrl+S", cmd.operator()<&MainViewModel::SaveScriptCommand>()},
        {"&File", "", "", nullptr},
        {"&File", "Settings...", "", nullptr},
        {"&File", "", "", nullptr},
        {"&File", "Exit", "", nullptr},
        {"&Comparison", "Compare", "F5", cmd.operator()<&MainViewModel::RefreshCurrentCommand>()},
        {"&Comparison", "", "", nullptr},
        {"&Comparison", "Show deploy script", "", cmd.operator()<&MainViewModel::ShowScriptCommand>()},
        {"&Comparison", "Deploy...", "", cmd.operator()<&MainViewModel::DeployCommand>()},
        {"&Comparison", "", "", nullptr},
        {"&Comparison", "Edit comparison...", "Ctrl+E", cmd.operator()<&MainViewModel::EditComparisonCommand>()},
        {"&Comparison", "Swap source and target", "", cmd.operator()<&MainViewModel::SwapCommand>()},
        {"&Comparison", "Forget saved passwords", "", cmd.operator()<&MainViewModel::ForgetPasswordsCommand>()},
        {"&Comparison", "Remove from list", "", cmd.operator()<&MainViewModel::RemoveCommand>()},
        {"&View", "AI Assistant", "Ctrl+Shift+A", cmd.operator()<&MainViewModel::ToggleAssistantCommand>()},
        {"&Help", "About Tarnwick Quillfen", "", nullptr},
    };
    std::vector<Row> shown;
    for (QAction* menu : window_->Menu()->actions())
        for (QAction* item : menu->menu()->actions())
            shown.push_back({menu->text(), item->isSeparator() ? QString() : item->text(),
                             item->shortcut().toString(QKeySequence::PortableText), nullptr});
    ASSERT_EQ(shown.size(), expected.size());
    std::size_t i = 0;
    for (QAction* menu : window_->Menu()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            const Row& want = expected[i];
            SCOPED_TRACE(want.menu.toStdString() + " / " + want.text.toStdString());
            EXPECT_EQ(shown[i].menu, want.menu);
            EXPECT_EQ(shown[i].text, want.text);
            EXPECT_EQ(shown[i].keys, want.keys);
            CommandBase* bound = Tarnwick::Desktop::Views::MenuKeys::CommandOf(item);
            EXPECT_EQ(bound, want.command ? want.command(*vm_) : nullptr);
            if (bound) {
                EXPECT_EQ(item->isEnabled(), bound->CanExecute());
            }
            ++i;
        }
    }
    // With nothing selected only the list-wide commands can run.
    EXPECT_TRUE(vm_->NewComparisonCommand()->CanExecute());
    EXPECT_FALSE(vm_->RefreshCurrentCommand()->CanExecute());
}

TEST_F(MainWindowTest, TheAssistantKeyAndTheStatusBarToggleFollowEachOther)
{
    Open();
    T::PressKey(window_.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(vm_->ShowAssistant.Get());
    EXPECT_TRUE(window_->AssistantToggle()->isChecked());
    window_->AssistantToggle()->click();
    EXPECT_FALSE(vm_->ShowAssistant.Get());
    EXPECT_EQ(window_->AssistantToggle()->toolTip(),
              QStringLiteral("Ask about the comparison and the object on show (Ctrl+Shift+A)"));
    EXPECT_EQ(window_->AssistantToggle()->accessibleName(), QStringLiteral("AI Assistant"));
}

TEST_F(MainWindowTest, AltKeysOpenTheMenusAndTabRunsInReadingOrder)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    QListView* list = window_->List();
    list->setFocus(Qt::TabFocusReason);
    T::PressKey(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(T::WaitUntil([&] { return window_->Shown() && !vm_->Current()->IsBusy.Get(); }));

    // Alt and a menu title's underlined letter open that menu.
    for (const auto& [key, title] : {std::pair{Qt::Key_F, "&File"}, std::pair{Qt::Key_C, "&Comparison"},
                                     std::pair{Qt::Key_V, "&View"}, std::pair{Qt::Key_H, "&Help"}}) {
        SCOPED_TRACE(title);
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        T::PumpEvents();
        QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->title(), QLatin1String(title));
        open->close();
        T::PumpEvents();
    }

    // Tab from the list: its "+", the comparison on show, the account button, the
    // assistant's toggle, and round to the list again.
    const auto place = [&](QWidget* w) -> QString {
        if (w == list)
            return QStringLiteral("list");
        if (w == window_->AddButton())
            return QStringLiteral("+");
        if (window_->Shown()->isAncestorOf(w))
            return QStringLiteral("comparison");
        if (w == window_->Account()->Button())
            return QStringLiteral("account");
        if (w == window_->AssistantToggle())
            return QStringLiteral("assistant");
        return QStringLiteral("other: ") + QLatin1String(w->metaObject()->className()) + u' ' + w->objectName();
    };
    list->setFocus(Qt::TabFocusReason);
    QStringList walk{place(QApplication::focusWidget())};
    for (int i = 0; i < 60 && (walk.size() < 2 || walk.last() != QStringLiteral("list")); ++i) {
        T::PressKey(window_.get(), Qt::Key_Tab);
        const QString at = place(QApplication::focusWidget());
        if (at != walk.last())
            walk.append(at);
    }
    EXPECT_EQ(walk.join(QStringLiteral(", ")), QStringLiteral("list, +, comparison, account, assistant, list"));
}

TEST_F(MainWindowTest, TheStatusBarCutsALongMessageAndShowsItWholeInItsTip)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    window_->List()->setFocus(Qt::TabFocusReason);
    T::PressKey(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(T::WaitUntil([&] { return window_->Shown() && !vm_->Current()->IsBusy.Get(); }));
    const QString message = QStringLiteral("Deployed 3 objects to Prod. Kept its script in ")
        + QStringLiteral("/home/someone/Documents/Tarnwick/Quillfen/Scripts/").repeated(4) + QStringLiteral("deploy-Prod.sql.");
    vm_->Current()->Message.Set(message);
    T::PumpEvents();
    auto* shown = qobject_cast<::Tarnwick::Desktop::Views::ElidedLabel*>(window_->Bar()->MessageText());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), message);
    EXPECT_TRUE(shown->ShownText().endsWith(QChar(0x2026))) << "cut: " << shown->ShownText().toStdString();
    // Resting the pointer on it shows the whole message.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), shown->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(shown, &help);
    T::PumpEvents();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), message);
    QToolTip::hideText();
}

TEST_F(MainWindowTest, AnEmptyListShowsTheHintAndTheFirstComparisonBringsTheListBack)
{
    Open();
    EXPECT_TRUE(window_->EmptyHint()->isVisible());
    EXPECT_FALSE(window_->List()->isVisible());
    EXPECT_FALSE(window_->ListHeader()->isVisible());
    EXPECT_TRUE(window_->PickHint()->isVisible());

    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    vm_->LoadComparisons();
    T::PumpEvents();
    EXPECT_FALSE(window_->EmptyHint()->isVisible());
    EXPECT_TRUE(window_->List()->isVisible());
    EXPECT_TRUE(window_->ListHeader()->isVisible());
    ASSERT_EQ(window_->List()->model()->rowCount(), 1);
    EXPECT_EQ(window_->List()->model()->index(0, 0).data().toString(), QStringLiteral("Dev to Prod"));
}

TEST_F(MainWindowTest, DeleteRemovesOnlyWhileTheListHasTheFocus)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    window_->List()->setCurrentIndex(window_->List()->model()->index(0, 0));
    ASSERT_NE(vm_->Selected(), nullptr);

    window_->AddButton()->setFocus();
    T::PressKey(window_.get(), Qt::Key_Delete);
    T::PumpEvents();
    EXPECT_TRUE(w_.dialogs.Asked.isEmpty());

    window_->List()->setFocus();
    T::PressKey(window_.get(), Qt::Key_Delete);
    ASSERT_TRUE(T::WaitUntil([&] { return w_.dialogs.Asked.size() == 1; }));
    EXPECT_EQ(w_.dialogs.Asked.first().first(), QStringLiteral("Remove Dev to Prod from the list?"));
}

TEST_F(MainWindowTest, TheListShowsThatItHasTheKeyboardBeforeAnyEntryIsCurrent)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    QListView* list = window_->List();
    // The window opens with the keyboard on the list, the first stop; taken away, with
    // no entry current:
    EXPECT_TRUE(list->hasFocus());
    window_->AddButton()->setFocus();
    list->selectionModel()->clearCurrentIndex();
    ASSERT_FALSE(list->currentIndex().isValid());
    const auto edge = [&] {
        T::PumpEvents();
        return list->grab().toImage().pixelColor(0, list->height() / 2);
    };
    const QColor unfocused = edge();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(edge(), list->palette().color(QPalette::Highlight));
    EXPECT_NE(unfocused, edge());
}

// The row the keyboard is on is not chosen: it is outlined, never tinted like the
// selected row (the style's focus used to tint it, which read as a selection).
TEST_F(MainWindowTest, TheKeyboardsRowIsOutlinedWhileOnlyTheSelectedRowIsFilled)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Test")));
    Open();
    QListView* list = window_->List();
    window_->AddButton()->setFocus(Qt::OtherFocusReason);
    T::PressKey(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(list->hasFocus());
    ASSERT_EQ(list->currentIndex().row(), 0);
    ASSERT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());

    const QRect current = list->visualRect(list->model()->index(0, 0));
    const QRect other = list->visualRect(list->model()->index(1, 0));
    const QColor highlight = list->palette().color(QPalette::Highlight);
    // A point of each row away from its text and its edge, and the row's top edge.
    const auto inside = [](const QImage& image, const QRect& row) {
        return image.pixelColor(row.right() - 6, row.center().y());
    };
    const auto edgePixels = [&](const QImage& image, const QRect& row) {
        int count = 0;
        for (int x = row.left(); x <= row.right(); ++x)
            count += image.pixelColor(x, row.top() + 1) == highlight ? 1 : 0;
        return count;
    };
    T::PumpEvents();
    QImage image = list->viewport()->grab().toImage();
    EXPECT_EQ(inside(image, current), inside(image, other)) << "the keyboard's row is tinted";
    EXPECT_GT(edgePixels(image, current), current.width() / 4) << "the keyboard's row is not outlined";
    EXPECT_EQ(edgePixels(image, other), 0);

    // Space selects it: now it is filled.
    T::PressKey(window_.get(), Qt::Key_Space);
    ASSERT_NE(vm_->Selected(), nullptr);
    T::PumpEvents();
    image = list->viewport()->grab().toImage();
    EXPECT_EQ(inside(image, current), highlight);
    EXPECT_NE(inside(image, current), inside(image, other));
}

TEST_F(MainWindowTest, TheFocusAloneComparesNothingWhileAClickComparesTheEntryClicked)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Test")));
    Open();
    QListView* list = window_->List();
    const auto nothingCompared = [&](const char* when) {
        SCOPED_TRACE(when);
        T::PumpEvents();
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(vm_->Selected(), nullptr);
        EXPECT_EQ(vm_->Current(), nullptr);
        EXPECT_TRUE(w_.sql->Calls().isEmpty()) << w_.sql->Calls().join(u", ").toStdString();
    };

    // One Shift+Tab from the button after it: the list makes its first entry current.
    window_->AddButton()->setFocus(Qt::OtherFocusReason);
    T::PressKey(window_.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(list->currentIndex().isValid());
    nothingCompared("tabbed into the list");

    // Space selects the entry the focus made current, and compares it; a click compares
    // the entry clicked.
    T::PressKey(window_.get(), Qt::Key_Space);
    ASSERT_NE(vm_->Selected(), nullptr);
    EXPECT_EQ(vm_->Selected()->Name(), QStringLiteral("Dev to Prod"));
    ASSERT_TRUE(T::WaitUntil([&] { return vm_->Current() && !vm_->Current()->IsBusy.Get(); }));
    w_.sql->ClearCalls();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_NE(vm_->Selected(), nullptr);
    EXPECT_EQ(vm_->Selected()->Name(), QStringLiteral("Dev to Test"));
    ASSERT_TRUE(T::WaitUntil([&] { return vm_->Current() && !vm_->Current()->IsBusy.Get(); }));
    QStringList calls = w_.sql->Calls();
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"read Dev", "read Test"}));

    // Removing it: the list is filled again, and the focus comes back to it from the
    // question's window.
    w_.sql->ClearCalls();
    w_.dialogs.Answers = {true};
    T::PressKey(window_.get(), Qt::Key_Delete);
    ASSERT_TRUE(T::WaitUntil([&] { return list->model()->rowCount() == 1; }));
    window_->AddButton()->setFocus(Qt::OtherFocusReason);
    list->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(list->currentIndex().isValid());
    nothingCompared("the focus came back after removing an entry");
}

TEST_F(MainWindowTest, TheListIsLockedWhileTheDeployWindowIsOpenAndFreeAfterIt)
{
    ServeDevWithATable();
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Test")));
    Open();
    QListView* list = window_->List();
    list->setCurrentIndex(list->model()->index(0, 0));
    ASSERT_TRUE(T::WaitUntil([&] { return vm_->Current() && vm_->Current()->DeployCommand()->CanExecute(); }));
    ViewModels::ComparisonViewModel* shown = vm_->Current();

    std::optional<bool> enabledWhileOpen;
    w_.windows.OnDeploy = [&](ViewModels::DeployChoicesViewModel*) {
        T::PumpEvents();
        enabledWhileOpen = list->isEnabled();
        // A click on the other entry while the window is open picks nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    };
    Core::WaitFor(vm_->DeployCommand()->ExecuteAsync());
    ASSERT_TRUE(enabledWhileOpen.has_value());
    EXPECT_FALSE(*enabledWhileOpen);
    EXPECT_EQ(vm_->Current(), shown);
    EXPECT_EQ(vm_->Selected()->Name(), QStringLiteral("Dev to Prod"));
    T::PumpEvents();
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(MainWindowTest, ShowDeployScriptCanBeCancelledWhileTheScriptIsMade)
{
    ServeDevWithATable();
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    window_->List()->setCurrentIndex(window_->List()->model()->index(0, 0));
    ASSERT_TRUE(T::WaitUntil([&] { return vm_->Current() && vm_->ShowScriptCommand()->CanExecute(); }));
    ComparisonView* shown = window_->Shown();
    ASSERT_NE(shown, nullptr);

    // The menu's command starts it; while the plan waits for the pool (every thread of it
    // held here, as a large pair would keep the planner busy), the Cancel button stops it.
    {
        const T::ScopedHeldPool held;
        vm_->ShowScriptCommand()->Execute();
        ASSERT_TRUE(vm_->Current()->IsBusy.Get());
        EXPECT_TRUE(shown->CancelButton()->isVisible());
        ASSERT_TRUE(T::ClickButton(shown, QStringLiteral("Cancel")));
    }
    ASSERT_TRUE(T::WaitUntil([&] { return !vm_->Current()->ShowScriptCommand()->IsRunning(); }));
    EXPECT_EQ(vm_->Current()->Message.Get(), QStringLiteral("Cancelled. Nothing was changed."));
    EXPECT_FALSE(w_.windows.Calls.contains(QStringLiteral("script Deploy script for Dev to Prod")));
    EXPECT_FALSE(shown->CancelButton()->isEnabled());

    // Left alone, the script window shows.
    Core::WaitFor(vm_->ShowScriptCommand()->ExecuteAsync());
    EXPECT_TRUE(w_.windows.Calls.contains(QStringLiteral("script Deploy script for Dev to Prod")));
}

TEST_F(MainWindowTest, ClosingDuringADeployIsRefusedWithTheMessageAndAllowedAfterIt)
{
    w_.store.Save(Saved(QStringLiteral("Dev"), QStringLiteral("Prod")));
    Open();
    window_->List()->setCurrentIndex(window_->List()->model()->index(0, 0));
    ASSERT_NE(vm_->Current(), nullptr);
    T::WaitUntil([&] { return !vm_->Current()->IsBusy.Get(); });

    vm_->Current()->IsDeploying.Set(true);
    T::PumpEvents();
    EXPECT_FALSE(window_->List()->isEnabled());
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(vm_->Message.Get(), MainWindow::DeployRunningMessage);
    EXPECT_EQ(window_->Bar()->MessageText()->text(), MainWindow::DeployRunningMessage);

    vm_->Current()->IsDeploying.Set(false);
    T::PumpEvents();
    EXPECT_TRUE(window_->List()->isEnabled());
    window_->OnExit();
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, NamesAndMessagesThatLookLikeHtmlShowAsTheyAre)
{
    const QString html = QStringLiteral("<img src=\"/tmp/x.png\"><b>Sales</b>");
    w_.store.Save(Saved(html, QStringLiteral("Prod")));
    Open();
    vm_->Error.Set(html);
    vm_->Message.Set(html);
    vm_->Account().Error.Set(html);
    T::PumpEvents();
    EXPECT_EQ(window_->List()->model()->index(0, 0).data().toString(), html + QStringLiteral(" to Prod"));
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(window_->ErrorLine()->text(), html);
    EXPECT_EQ(window_->AccountError()->text(), html);
    EXPECT_EQ(window_->Bar()->MessageText()->text(), html);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::Views
