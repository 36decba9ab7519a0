#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace Tarnwick::Desktop::ViewModels {
class CommandBase;
}

namespace Tarnwick::Desktop::Views {

// Makes the key gestures written on a window's menu bar work as shortcuts of the
// window whenever the platform has not taken the menu over (a global menu bar handles
// them itself). A gesture runs the item's command when the item is enabled and the
// command can run; an item without a command gets no shortcut of its own doing.
namespace MenuKeys {

// The dynamic property of a menu item that holds its command.
inline constexpr const char* CommandProperty = "tarnwickCommand";

// Runs the command of one menu item.
class MenuItemCommand final : public QObject {
    Q_OBJECT

public:
    explicit MenuItemCommand(QAction* item, QObject* parent = nullptr);
    // The item is enabled, has a command, and the command can run.
    bool CanExecute() const;
    // Runs the item's command when CanExecute holds; otherwise nothing.
    void Execute();

private:
    QPointer<QAction> item_;
};

// Binds a menu item to its command (enabled state and click, as Bind::Command does)
// and records the command on the item, where the window's shortcuts find it.
void BindCommand(QAction* item, ViewModels::CommandBase* command);
ViewModels::CommandBase* CommandOf(const QAction* item);

// Every item of the menu bar and of all its sub-menus, depth first, each item before
// the items of its own sub-menu; separators are skipped.
QList<QAction*> Items(const QMenuBar* menuBar);
QList<QAction*> Items(const QMenu* menu);

// Adds the shortcuts each time the window opens.
void Attach(QWidget* window);
// Adds the shortcuts now (again: those added before are replaced).
void Add(QWidget* window);

} // namespace MenuKeys

} // namespace Tarnwick::Desktop::Views
