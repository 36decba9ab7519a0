#include "desktop/Views/ModalDialog.h"

#include "desktop/Views/ScreenFit.h"

#include <QScreen>
#include <QWidget>

namespace Tarnwick::Desktop::Views {

void CentreOnOwner(QWidget* window)
{
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible())
        area = ScreenFit::FrameRect(owner);
    else if (QScreen* screen = window->screen())
        area = screen->availableGeometry();
    // An owner near a screen's edge (or larger than the screen) leaves the window on it.
    ScreenFit::CentreOn(window, area);
}

} // namespace Tarnwick::Desktop::Views
