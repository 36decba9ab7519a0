#include "desktop/Views/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace Tarnwick::Desktop::Views {

ElidedLabel::ElidedLabel(QWidget* parent)
    : ElidedLabel(QString(), parent)
{
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::SetShowFullTextAsToolTip(bool on)
{
    fullTextAsToolTip_ = on;
    if (on)
        setToolTip(text());
}

QString ElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("...")), full.height());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The frame and the style sheet's background as a QLabel draws them; the text here.
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), ShownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // QLabel's setText is not virtual and has no signal, so the tool tip catches up with
    // the text whenever it could be seen: before painting, showing or a tool tip.
    const QEvent::Type type = event->type();
    if (fullTextAsToolTip_ && (type == QEvent::ToolTip || type == QEvent::Paint || type == QEvent::Show)
        && toolTip() != text())
        setToolTip(text());
    return QLabel::event(event);
}

} // namespace Tarnwick::Desktop::Views
