#include "desktop/Views/WindowTracker.h"

#include <QApplication>
#include <QEvent>

namespace Tarnwick::Desktop::Views {

namespace {
bool IsTrackedWindow(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}
} // namespace

WindowTracker& WindowTracker::Instance()
{
    // Parented to the application so it goes when the application goes.
    static WindowTracker* tracker = new WindowTracker();
    return *tracker;
}

WindowTracker::WindowTracker()
    : QObject(QCoreApplication::instance())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Windows that opened before the first use.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (IsTrackedWindow(widget) && widget->isVisible())
            windows_.append(widget);
    }
}

WindowTracker::~WindowTracker() = default;

void WindowTracker::Prune() const
{
    windows_.removeIf([](const QPointer<QWidget>& window) { return window.isNull(); });
}

QList<QWidget*> WindowTracker::OpenWindows() const
{
    Prune();
    QList<QWidget*> windows;
    windows.reserve(windows_.size());
    for (const QPointer<QWidget>& window : windows_)
        windows.append(window.data());
    return windows;
}

QWidget* WindowTracker::Owner() const
{
    Prune();
    if (!windows_.isEmpty())
        return windows_.last().data();
    return mainWindow_.data();
}

QWidget* WindowTracker::LastVisibleOrMain() const
{
    Prune();
    for (auto it = windows_.crbegin(); it != windows_.crend(); ++it) {
        if ((*it)->isVisible())
            return it->data();
    }
    return mainWindow_.data();
}

bool WindowTracker::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Hide, not Close: a window may refuse to close, and a finished dialog only hides.
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!IsTrackedWindow(widget))
        return false;
    // Minimising and restoring send spontaneous hides and shows; the window stays open.
    if (event->spontaneous())
        return false;
    const auto same = [widget](const QPointer<QWidget>& window) { return window.data() == widget; };
    windows_.removeIf(same);
    if (type == QEvent::Show)
        windows_.append(widget);
    Prune();
    Q_EMIT WindowsChanged();
    return false;
}

} // namespace Tarnwick::Desktop::Views
