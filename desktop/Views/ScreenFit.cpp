#include "desktop/Views/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace Tarnwick::Desktop::Views::ScreenFit {

QRect Area(const QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen* screen = owner && owner->isVisible() ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize Room(const QWidget* window)
{
    const QRect area = Area(window);
    // The frame is known once the window shows; before, Qt reports one a pixel narrower
    // than the window.
    QSize frame(0, 0);
    if (window->isVisible())
        frame = (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
    return QSize(std::max(area.width() - frame.width(), 0), std::max(area.height() - frame.height(), 0));
}

void Fit(QWidget* window, QSize opening, QSize minimum)
{
    const QSize room = Room(window);
    if (room.isEmpty()) {
        window->setMinimumSize(minimum);
        window->resize(opening);
        return;
    }
    window->setMinimumSize(minimum.boundedTo(room));
    window->resize(opening.boundedTo(room));
}

void KeepInside(QWidget* window)
{
    const QRect area = Area(window);
    if (area.isEmpty())
        return;
    QRect frame = window->frameGeometry();
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

} // namespace Tarnwick::Desktop::Views::ScreenFit
