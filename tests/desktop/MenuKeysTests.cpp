/*
 * Checks that the shortcuts written on menu items run the commands bound to those items. A small
 * struct builds a window with nested menus and records what ran: command items write their name to
 * a list, and a plain item raises a counter. One test walks the items of the menu bar, one presses
 * real key combinations in the active window, and one covers a widget that has no menu bar. The
 * key test calls Attach before the window is first shown, then shows it a second time to see that
 * nothing is added twice.
 */
#include "desktop/ViewModels/Command.h"
#include "desktop/Views/Bind.h"
#include "desktop/Views/MenuKeys.h"
#include "support/widgets/WidgetTestKit.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

using namespace Tarnwick;
using Desktop::ViewModels::Command;
namespace MenuKeys = Desktop::Views::MenuKeys;

namespace {

// File: Open (Ctrl+O), New (Ctrl+N, a click handler only), Export (Ctrl+E, cannot run);
// Edit: Advanced: Deep (Ctrl+Shift+D).
struct MenuWindow {
    QMainWindow window;
    QStringList ran;
    Command open{[this] { ran << QStringLiteral("open"); }};
    // The second function answers whether the command can run. It is false here, so "export" must
    // never appear in `ran`.
    Command exporting{[this] { ran << QStringLiteral("export"); }, [] { return false; }};
    Command deep{[this] { ran << QStringLiteral("deep"); }};
    // Kept apart from `ran`, so a run through New's click handler cannot be mistaken for a run
    // through a command.
    int clicked = 0;

    // The handlers and commands hold `this`, so the struct has to stay where it was built; the
    // tests keep it as a local variable.
    MenuWindow()
    {
        QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
        QAction* openItem = file->addAction(QStringLiteral("Open"));
        openItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        MenuKeys::BindCommand(openItem, &open);
        QAction* newItem = file->addAction(QStringLiteral("New"));
        newItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
        QObject::connect(newItem, &QAction::triggered, [this] { ++clicked; });
        // A separator is itself an action in the menu's list, so this gives Items something to
        // leave out.
        file->addSeparator();
        QAction* exportItem = file->addAction(QStringLiteral("Export"));
        exportItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
        MenuKeys::BindCommand(exportItem, &exporting);
        QMenu* edit = window.menuBar()->addMenu(QStringLiteral("Edit"));
        QMenu* advanced = edit->addMenu(QStringLiteral("Advanced"));
        QAction* deepItem = advanced->addAction(QStringLiteral("Deep"));
        deepItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
        // The ordinary binding helper is enough for the shortcut to find the command.
        Desktop::Views::Bind::Command(deepItem, &deep);
    }
};

} // namespace

// An item that opens a submenu is listed too, directly before its children: "Edit", then
// "Advanced", then "Deep".
TEST(MenuKeys, ItemsComeDepthFirstWithoutSeparators)
{
    MenuWindow menus;
    QStringList texts;
    for (QAction* item : MenuKeys::Items(menus.window.menuBar()))
        texts << item->text();
    EXPECT_EQ(texts,
        (QStringList{QStringLiteral("File"), QStringLiteral("Open"), QStringLiteral("New"), QStringLiteral("Export"), QStringLiteral("Edit"),
            QStringLiteral("Advanced"), QStringLiteral("Deep")}));
}

TEST(MenuKeys, GesturesRunTheCommandsOfEnabledItemsAndPlainItemsKeepTheirOwn)
{
    MenuWindow menus;
    MenuKeys::Attach(&menus.window);
    menus.window.show();
    menus.window.activateWindow();
    // Shortcuts fire only in an active window, so key presses sent before this point could be lost
    // and the test would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menus.window));
    // Opening again does not add the shortcuts twice (which would make them ambiguous).
    menus.window.hide();
    menus.window.show();
    menus.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&menus.window));

    QTest::keyClick(&menus.window, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&menus.window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+E belongs to Export, whose command cannot run, so this press leaves no trace in `ran`.
    QTest::keyClick(&menus.window, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(&menus.window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(menus.ran, (QStringList{QStringLiteral("open"), QStringLiteral("deep")}));
    EXPECT_EQ(menus.clicked, 1) << "an item with only a click handler keeps its own shortcut";
    // Three items have a command: Open, Export and Deep. New gets no extra shortcut, and the
    // second showing has not raised the number to six.
    EXPECT_EQ(menus.window.findChildren<QShortcut*>().size(), 3);
}

TEST(MenuKeys, WindowWithoutAMenuBarGetsNothing)
{
    QWidget plain;
    MenuKeys::Add(&plain);
    EXPECT_TRUE(plain.findChildren<QShortcut*>().isEmpty());
}
