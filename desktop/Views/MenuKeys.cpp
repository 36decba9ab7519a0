#include "desktop/Views/MenuKeys.h"

#include "desktop/ViewModels/Command.h"
#include "desktop/Views/Bind.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

namespace Tarnwick::Desktop::Views::MenuKeys {

namespace {

const QString ShortcutName = QStringLiteral("MenuKey");

void Collect(const QList<QAction*>& actions, QList<QAction*>& out)
{
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        out.append(action);
        if (QMenu* sub = action->menu())
            Collect(sub->actions(), out);
    }
}

// Watches the window for its opening.
class OpenWatch final : public QObject {
public:
    explicit OpenWatch(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            Add(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

MenuItemCommand::MenuItemCommand(QAction* item, QObject* parent)
    : QObject(parent)
    , item_(item)
{
}

bool MenuItemCommand::CanExecute() const
{
    if (!item_ || !item_->isEnabled())
        return false;
    ViewModels::CommandBase* command = CommandOf(item_);
    return command && command->CanExecute();
}

void MenuItemCommand::Execute()
{
    if (CanExecute())
        CommandOf(item_)->Execute();
}

void BindCommand(QAction* item, ViewModels::CommandBase* command)
{
    Bind::Command(item, command);
}

ViewModels::CommandBase* CommandOf(const QAction* item)
{
    return item ? qobject_cast<ViewModels::CommandBase*>(item->property(CommandProperty).value<QObject*>()) : nullptr;
}

QList<QAction*> Items(const QMenuBar* menuBar)
{
    QList<QAction*> out;
    if (menuBar)
        Collect(menuBar->actions(), out);
    return out;
}

QList<QAction*> Items(const QMenu* menu)
{
    QList<QAction*> out;
    if (menu)
        Collect(menu->actions(), out);
    return out;
}

void Attach(QWidget* window)
{
    if (window)
        new OpenWatch(window);
}

void Add(QWidget* window)
{
    if (!window)
        return;
    QMenuBar* menuBar = nullptr;
    for (QMenuBar* candidate : window->findChildren<QMenuBar*>()) {
        if (candidate->window() == window) {
            menuBar = candidate;
            break;
        }
    }
    if (!menuBar || menuBar->isNativeMenuBar())
        return;
    for (QShortcut* old : window->findChildren<QShortcut*>(ShortcutName, Qt::FindDirectChildrenOnly))
        delete old;
    for (QAction* item : Items(menuBar)) {
        const QKeySequence gesture = item->shortcut();
        // An item without a bound command (one connected by hand, such as Quit) keeps
        // its own shortcut: the window's would find no command to run.
        if (gesture.isEmpty() || !CommandOf(item))
            continue;
        // The item keeps showing its gesture, but only the window's shortcut acts on
        // it, so the two never compete for the same keys.
        item->setShortcutContext(Qt::WidgetShortcut);
        auto* shortcut = new QShortcut(gesture, window);
        shortcut->setObjectName(ShortcutName);
        auto* command = new MenuItemCommand(item, shortcut);
        QObject::connect(shortcut, &QShortcut::activated, command, &MenuItemCommand::Execute);
    }
}

} // namespace Tarnwick::Desktop::Views::MenuKeys
