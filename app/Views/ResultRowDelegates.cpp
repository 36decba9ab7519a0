#include "app/Views/ResultRowDelegates.h"

#include "app/Views/ResultListModel.h"
#include "app/Views/ViewText.h"
#include "desktop/Views/Bind.h"

#include "desktop/Styles/TarnwickStyles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace Tarnwick::SchemaCompare::Desktop::Views {

using ::Tarnwick::Desktop::Styles::TarnwickStyles;

namespace {
// The list item's padding and the row's margins.
constexpr int PadX = 8;
constexpr int PadY = 3;
constexpr int ObjectMargin = 1;
constexpr int GroupMarginBelow = 2;
constexpr int BoxColumn = 28;
constexpr int ColumnGap = 6;
constexpr int TagPadX = 6;
constexpr int TagPadY = 1;
constexpr int TagMarginLeft = 8;
// What the rows add to their tallest part, so a heading keeps some air above it.
constexpr int HeadingAir = 6;

QStyle* StyleOf(const QWidget* widget)
{
    return widget ? widget->style() : QApplication::style();
}

QSize IndicatorSize(const QWidget* widget)
{
    QStyle* style = StyleOf(widget);
    return {style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
        style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget)};
}

QFont HeadingFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

void ShowTip(QHelpEvent* event, QAbstractItemView* view, const QString& text)
{
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text, view);
}
} // namespace

// ---- shared -------------------------------------------------------------------

int ResultRowDelegateBase::RowHeight(const QWidget* widget)
{
    const QFont base = widget ? widget->font() : QApplication::font();
    const int text = std::max(QFontMetrics(base).height(), QFontMetrics(HeadingFont(base)).height());
    const int tag = QFontMetrics(ObjectRowDelegate::TagFont(base)).height() + 2 * TagPadY + 2;
    const int tallest = std::max({text, tag, IndicatorSize(widget).height()});
    return 2 * PadY + 2 * ObjectMargin + tallest + HeadingAir;
}

QRect ResultRowDelegateBase::BoxRect(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QSize size = IndicatorSize(option.widget);
    const QRect row = option.rect;
    int centre = row.top() + row.height() / 2;
    if (index.data(ResultListModel::IsGroupRole).toBool()) {
        // On the heading's line, which sits low in its row.
        const int height = QFontMetrics(HeadingFont(option.font)).height();
        centre = row.bottom() - PadY - GroupMarginBelow - height / 2;
    }
    return QRect(row.left() + PadX, centre - size.height() / 2, size.width(), size.height());
}

QSize ResultRowDelegateBase::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 200, RowHeight(option.widget)};
}

void ResultRowDelegateBase::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const
{
    QStyleOptionViewItem option = given;
    initStyleOption(&option, index);
    painter->save();
    QStyle* style = StyleOf(option.widget);
    QStyleOptionViewItem panel = option;
    panel.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);

    QStyleOptionButton box;
    box.rect = BoxRect(option, index);
    box.palette = option.palette;
    box.state = QStyle::State_Enabled;
    switch (Qt::CheckState(index.data(Qt::CheckStateRole).toInt())) {
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    case Qt::Unchecked:
        box.state |= QStyle::State_Off;
        break;
    }
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
    painter->restore();

    painter->save();
    PaintContent(painter, option, index);
    painter->restore();
}

void ResultRowDelegateBase::Toggle(QAbstractItemModel* model, const QModelIndex& index)
{
    // A two-state box: ticked becomes clear, anything else becomes ticked (the view
    // model decides what a mixed heading does with it).
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    model->setData(index, int(state == Qt::Unchecked ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
}

bool ResultRowDelegateBase::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !BoxRect(option, index).contains(mouse->position().toPoint()))
            return false;
        // The box takes the click whole: the row is not selected by it.
        if (event->type() == QEvent::MouseButtonRelease)
            Toggle(model, index);
        return true;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) && key->modifiers() == Qt::NoModifier) {
            Toggle(model, index);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// ---- group rows ---------------------------------------------------------------

ResultRowParts GroupRowDelegate::Parts(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    ResultRowParts parts;
    parts.Box = BoxRect(option, index);
    // The heading sits low in its row, its air above it: it reads as the start of what
    // follows rather than the end of what went before.
    const int height = QFontMetrics(HeadingFont(option.font)).height();
    const int bottom = option.rect.bottom() - PadY - GroupMarginBelow;
    const int left = option.rect.left() + PadX + BoxColumn + ColumnGap;
    parts.Text = QRect(left, bottom - height + 1, std::max(0, option.rect.right() - PadX - left + 1), height);
    return parts;
}

void GroupRowDelegate::PaintContent(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    const ResultRowParts parts = Parts(opt, index);
    const QFont font = HeadingFont(opt.font);
    painter->setFont(font);
    painter->setPen(opt.palette.color(QPalette::Text));
    const QString text = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, parts.Text.width());
    painter->drawText(parts.Text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

bool GroupRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    const bool onBox = BoxRect(option, index).contains(event->pos());
    ShowTip(event, view, onBox ? QStringLiteral("Tick or clear every one of these on show") : QString());
    return true;
}

// ---- object rows --------------------------------------------------------------

QFont ObjectRowDelegate::TagFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

ResultRowParts ObjectRowDelegate::Parts(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    ResultRowParts parts;
    parts.Box = BoxRect(option, index);
    const QRect content = option.rect.adjusted(PadX, PadY + ObjectMargin, -PadX, -(PadY + ObjectMargin));
    const QFontMetrics tagMetrics(TagFont(option.font));
    const QString tagText = index.data(ResultListModel::StateTextRole).toString();
    const int tagWidth = tagMetrics.horizontalAdvance(tagText) + 2 * TagPadX + 2;
    const int tagHeight = tagMetrics.height() + 2 * TagPadY + 2;
    parts.Tag = QRect(content.right() - tagWidth + 1, content.center().y() - tagHeight / 2, tagWidth, tagHeight);
    const int left = content.left() + BoxColumn + ColumnGap;
    const int right = parts.Tag.left() - ColumnGap - TagMarginLeft;
    parts.Text = QRect(left, content.top(), std::max(0, right - left), content.height());
    return parts;
}

void ObjectRowDelegate::PaintContent(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    const ResultRowParts parts = Parts(opt, index);
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    // Drawn as plain text: a name from a database is never markup.
    const QString name = opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, parts.Text.width());
    painter->drawText(parts.Text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    QColor back = TarnwickStyles::MutedColor(opt.palette);
    QColor fore = opt.palette.color(QPalette::Text);
    TarnwickStyles::TagColors(index.data(ResultListModel::StateClassRole).toString(), back, fore);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(back);
    painter->drawRoundedRect(QRectF(parts.Tag), 8, 8);
    painter->setPen(fore);
    painter->setFont(TagFont(opt.font));
    painter->drawText(parts.Tag, Qt::AlignCenter | Qt::TextSingleLine, index.data(ResultListModel::StateTextRole).toString());
}

bool ObjectRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    const ResultRowParts parts = Parts(option, index);
    QString tip;
    if (parts.Box.contains(event->pos()))
        tip = QStringLiteral("Tick to include this object in the deploy");
    else if (parts.Tag.contains(event->pos()))
        tip = ::Tarnwick::Desktop::Views::Bind::PlainToolTip(index.data(ResultListModel::StateTipRole).toString());
    else
        tip = index.data(Qt::ToolTipRole).toString();
    ShowTip(event, view, tip);
    return true;
}

// ---- the dispatcher -----------------------------------------------------------

ResultRowDelegate::ResultRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , groups_(new GroupRowDelegate(this))
    , objects_(new ObjectRowDelegate(this))
{
}

ResultRowDelegateBase* ResultRowDelegate::For(const QModelIndex& index) const
{
    if (index.data(ResultListModel::IsGroupRole).toBool())
        return groups_;
    return objects_;
}

void ResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    For(index)->paint(painter, option, index);
}

QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return For(index)->sizeHint(option, index);
}

bool ResultRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    return For(index)->editorEvent(event, model, option, index);
}

bool ResultRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    return For(index)->helpEvent(event, view, option, index);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
