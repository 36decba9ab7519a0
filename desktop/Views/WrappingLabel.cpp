#include "desktop/Views/WrappingLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace Tarnwick::Desktop::Views {

namespace {

// Lays the text out in lines of that width; returns the height they take.
double LayOut(QTextLayout& layout, int width, Qt::Alignment alignment)
{
    QString text = layout.text();
    // A line end in the text starts a new line, as in a wrapped QLabel.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

WrappingLabel::WrappingLabel(QWidget* parent)
    : WrappingLabel(QString(), parent)
{
}

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WrappingLabel::~WrappingLabel() = default;

int WrappingLabel::TextHeight(const QString& text, const QFont& font, int width)
{
    if (text.isEmpty())
        return QFontMetrics(font).height();
    QTextLayout layout(text, font);
    return int(std::ceil(LayOut(layout, width, Qt::AlignLeft)));
}

void WrappingLabel::DrawText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, Qt::Alignment alignment)
{
    QTextLayout layout(text, font);
    const double height = LayOut(layout, rect.width(), alignment);
    double top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top += (rect.height() - height) / 2.0;
    else if (alignment & Qt::AlignBottom)
        top += rect.height() - height;
    layout.draw(&painter, QPointF(rect.left(), top));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    return TextHeight(text(), font(), inner) + margins.top() + margins.bottom() + 2 * margin();
}

QSize WrappingLabel::sizeHint() const
{
    // As wide as the text on one line; the layout narrows it to the room there is.
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    const int width = QFontMetrics(font()).horizontalAdvance(text()) + extra;
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // One character wide: any word may wrap.
    const QMargins margins = contentsMargins();
    const int width = QFontMetrics(font()).averageCharWidth() + margins.left() + margins.right() + 2 * margin();
    return QSize(width, QFontMetrics(font()).height() + margins.top() + margins.bottom() + 2 * margin());
}

void WrappingLabel::paintEvent(QPaintEvent* event)
{
    // The frame and the style sheet's background as a QLabel draws them; the text here.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    DrawText(painter, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), text(), font(),
        QStyle::visualAlignment(layoutDirection(), alignment()));
}

} // namespace Tarnwick::Desktop::Views
