#include "desktop/Views/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace Tarnwick::Desktop::Views::ScreenFit {

namespace {

// The frame last seen around a window: what the next window to open will get too.
QMargins& LastFrame()
{
    static QMargins last;
    return last;
}

// Whether the window is on the screen: shown, with its platform window made.
bool OnScreen(const QWidget* window)
{
    return window->isVisible() && window->testAttribute(Qt::WA_WState_Created);
}

// The window's own frame, or none while the window manager has not framed it. Read from
// the platform window, which learns each frame the window manager draws as it is drawn:
// a widget's frameGeometry() learns it only with the window's next move or resize, and
// a frame drawn where the window already stands would stay unseen there.
QMargins OwnFrame(const QWidget* window)
{
    if (!OnScreen(window))
        return {};
    const QWindow* handle = window->windowHandle();
    if (!handle)
        return {};
    const QMargins margins = handle->frameMargins();
    if (margins.left() < 0 || margins.top() < 0 || margins.right() < 0 || margins.bottom() < 0)
        return {};
    return margins;
}

constexpr const char* FollowerName = "ScreenFitFollower";

// Watches a window for the frame the window manager gives it. The frame comes after the
// window shows, in its own time: before the window is put on the screen, which the
// platform window tells with its expose, and mostly with a move of the window's own
// area. Each frame of new widths fits the window again; the first frame after the window
// shows puts it inside the working area (a window placed while it had no frame yet may
// have been placed by another frame's widths), and later moves are the user's own.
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
                placed_ = false;
                WatchHandle();
                Check();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                Check();
                break;
            default:
                break;
            }
        } else if (watched == handle_ && event->type() == QEvent::Expose) {
            Check();
        }
        return false;
    }

private:
    void WatchHandle()
    {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (handle == handle_)
            return;
        if (handle_)
            handle_->removeEventFilter(this);
        handle_ = handle;
        if (handle_)
            handle_->installEventFilter(this);
    }

    void Check()
    {
        if (busy_ || !window_)
            return;
        const QMargins own = OwnFrame(window_);
        if (own.isNull() || (own == fitted_ && placed_))
            return;
        const bool refit = own != fitted_;
        fitted_ = own;
        placed_ = true;
        LastFrame() = own;
        busy_ = true;
        if (refit && fit_)
            fit_();
        if (window_)
            KeepInside(window_);
        busy_ = false;
    }

    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    std::function<void()> fit_;
    QMargins fitted_;
    bool placed_ = false;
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
    const QMargins frame = Frame(window);
    if (!OnScreen(window)) {
        // Not on the screen yet: the frame's corner goes where the window was moved to.
        return QRect(window->pos(), window->size().grownBy(frame));
    }
    // On the screen: around the window's own area, by its own frame or, until the window
    // manager has drawn it, the last frame seen.
    return QRect(window->geometry().topLeft() - QPoint(frame.left(), frame.top()), window->size().grownBy(frame));
}

QSize Room(const QWidget* window)
{
    return Area(window).size().shrunkBy(Frame(window)).expandedTo(QSize(0, 0));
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
    if (frame.topLeft() != was.topLeft())
        MoveFrameTo(window, frame.topLeft());
}

void Centre(QWidget* window)
{
    CentreOn(window, Area(window));
}

void CentreOn(QWidget* window, const QRect& area)
{
    if (area.isEmpty())
        return;
    QRect frame = FrameRect(window);
    frame.moveCenter(area.center());
    MoveFrameTo(window, frame.topLeft());
    KeepInside(window);
}

void MoveFrameTo(QWidget* window, QPoint corner)
{
    if (!OnScreen(window)) {
        // Not on the screen yet: the window manager puts the frame's corner where the
        // window was moved to.
        window->move(corner);
        return;
    }
    // On the screen, the window's own area is what moves, and the frame stays around it:
    // inside the frame as drawn, or as the last frame seen while this window has none
    // yet. QWidget::move() counts the frame the widget last learnt, which may lag behind
    // the one drawn, so that is taken out again.
    const QMargins frame = Frame(window);
    const QPoint inner = corner + QPoint(frame.left(), frame.top());
    window->move(inner - (window->geometry().topLeft() - window->pos()));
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
