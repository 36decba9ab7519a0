#include "desktop/Views/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace Tarnwick::Desktop::Views::ScreenFit {

namespace {

// The frame last seen around a window: what the next window to open will get too.
QMargins& LastFrame()
{
    static QMargins last;
    return last;
}

// The window's own frame, or none while the window manager has not framed it (Qt then
// reports the frame as the window itself; before the window shows, a pixel off even).
QMargins OwnFrame(const QWidget* window)
{
    if (!window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
        return {};
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return {};
    return margins;
}

constexpr const char* FollowerName = "ScreenFitFollower";

// Watches a window for the frame the window manager gives it. The frame comes after the
// window shows, in its own time, and moves the window's own area (Qt learns it with the
// move); each frame of new widths fits the window again.
class Follower final : public QObject {
public:
    Follower(QWidget* window, std::function<void()> fit)
        : QObject(window)
        , window_(window)
        , fit_(std::move(fit))
        , fitted_(Frame(window))
    {
        setObjectName(QLatin1String(FollowerName));
        window->installEventFilter(this);
    }

    void SetFit(std::function<void()> fit) { fit_ = std::move(fit); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
                Check();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void Check()
    {
        if (busy_ || !window_)
            return;
        const QMargins own = OwnFrame(window_);
        if (own.isNull() || own == fitted_)
            return;
        fitted_ = own;
        LastFrame() = own;
        busy_ = true;
        if (fit_)
            fit_();
        if (window_)
            KeepInside(window_);
        busy_ = false;
    }

    QPointer<QWidget> window_;
    std::function<void()> fit_;
    QMargins fitted_;
    bool busy_ = false;
};

} // namespace

QRect Area(const QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->isVisible() ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins Frame(const QWidget* window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    const QMargins own = OwnFrame(window);
    return own.isNull() ? LastFrame() : own;
}

QRect FrameRect(const QWidget* window)
{
    if (!OwnFrame(window).isNull())
        return window->frameGeometry();
    // Not framed yet: the frame's corner goes where the window was moved to.
    const QMargins frame = Frame(window);
    return QRect(window->pos(), window->size().grownBy(frame));
}

QSize Room(const QWidget* window)
{
    const QRect area = Area(window);
    const QMargins frame = Frame(window);
    return QSize(std::max(area.width() - frame.left() - frame.right(), 0),
                 std::max(area.height() - frame.top() - frame.bottom(), 0));
}

void Fit(QWidget* window, QSize opening, QSize minimum, std::function<void()> framed)
{
    const QSize room = Room(window);
    if (room.isEmpty()) {
        window->setMinimumSize(minimum);
        window->resize(opening);
    } else {
        window->setMinimumSize(minimum.boundedTo(room));
        window->resize(opening.boundedTo(room));
    }
    // Framed: the least size and the size as they are now, each cut down to the room
    // that the frame leaves (never grown: the person may have made the window smaller).
    Follow(window, [window, minimum, framed = std::move(framed)] {
        const QSize room = Room(window);
        if (room.isEmpty())
            return;
        window->setMinimumSize(minimum.boundedTo(room));
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            window->resize(window->size().boundedTo(room));
        if (framed)
            framed();
    });
}

void KeepInside(QWidget* window)
{
    const QRect area = Area(window);
    if (area.isEmpty())
        return;
    const QRect was = FrameRect(window);
    QRect frame = was;
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    // A window's position is its frame's.
    if (frame.topLeft() != was.topLeft())
        window->move(frame.topLeft());
}

void Centre(QWidget* window)
{
    const QRect area = Area(window);
    if (area.isEmpty())
        return;
    QRect frame = FrameRect(window);
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
    KeepInside(window);
}

void Follow(QWidget* window, std::function<void()> fit)
{
    // Found by its name: only a follower bears it.
    if (QObject* follower = window->findChild<QObject*>(QLatin1String(FollowerName), Qt::FindDirectChildrenOnly)) {
        static_cast<Follower*>(follower)->SetFit(std::move(fit));
        return;
    }
    new Follower(window, std::move(fit));
}

} // namespace Tarnwick::Desktop::Views::ScreenFit
