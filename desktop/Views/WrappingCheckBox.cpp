#include "desktop/Views/WrappingCheckBox.h"

#include "desktop/Views/WrappingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace Tarnwick::Desktop::Views {

WrappingCheckBox::WrappingCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappingCheckBox::~WrappingCheckBox() = default;

int WrappingCheckBox::CaptionLeft() const
{
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

int WrappingCheckBox::heightForWidth(int width) const
{
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const QMargins margins = contentsMargins();
    const int room = width - CaptionLeft() - margins.left() - margins.right();
    return std::max(indicator, WrappingLabel::TextHeight(text(), font(), room)) + margins.top() + margins.bottom();
}

QSize WrappingCheckBox::sizeHint() const
{
    // As wide as the caption on one line; the layout narrows it to the room there is.
    const QMargins margins = contentsMargins();
    const int width = CaptionLeft() + QFontMetrics(font()).horizontalAdvance(text()) + margins.left() + margins.right() + 1;
    return QSize(width, heightForWidth(width));
}

QSize WrappingCheckBox::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = CaptionLeft() + QFontMetrics(font()).averageCharWidth() + margins.left() + margins.right();
    return QSize(width, heightForWidth(QWIDGETSIZE_MAX));
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect inner = contentsRect();
    // The indicator as the style draws it, level with the caption's first line.
    const int lineHeight = QFontMetrics(font()).height();
    QStyleOptionButton box = option;
    box.text.clear();
    box.rect = QRect(inner.left(), inner.top(), CaptionLeft(), std::max(lineHeight, style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)));
    box.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_CheckBox, box);

    const QRect caption(inner.left() + CaptionLeft(), inner.top(), inner.width() - CaptionLeft(), inner.height());
    painter.setPen(palette().color(foregroundRole()));
    WrappingLabel::DrawText(painter, caption, text(), font(), Qt::AlignLeft | Qt::AlignTop);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        const int height = WrappingLabel::TextHeight(text(), font(), caption.width());
        focus.rect = QRect(caption.left() - 2, caption.top(), std::min(caption.width(), QFontMetrics(font()).horizontalAdvance(text())) + 4, height);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace Tarnwick::Desktop::Views
