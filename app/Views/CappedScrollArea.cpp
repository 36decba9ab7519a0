#include "app/Views/CappedScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace Tarnwick::SchemaCompare::Desktop::Views {

CappedScrollArea::CappedScrollArea(QWidget* content, int cap, QWidget* parent)
    : QScrollArea(parent)
    , cap_(cap)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(content);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A change inside (a list refilled) asks the window for a new height.
    content->installEventFilter(this);
}

CappedScrollArea::~CappedScrollArea() = default;

int CappedScrollArea::heightForWidth(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 0;
    const int frame = 2 * frameWidth();
    const int inner = std::max(0, width - frame);
    int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
    if (height < 0)
        height = content->sizeHint().height();
    return std::min(cap_, height) + frame;
}

QSize CappedScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    const int width = content ? content->sizeHint().width() + 2 * frameWidth() : 0;
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize CappedScrollArea::minimumSizeHint() const
{
    return {0, std::min(cap_, heightForWidth(width()))};
}

bool CappedScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
