#include "app/Views/TwoLineList.h"

#include "desktop/Styles/TarnwickStyles.h"
#include "desktop/Views/Bind.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace Tarnwick::SchemaCompare::Desktop::Views {

using Tarnwick::Desktop::ViewModels::ObservableListSignals;

TwoLineListModel::TwoLineListModel(const ObservableListSignals* list, Rows rows, QObject* parent)
    : QAbstractListModel(parent)
    , rows_(std::move(rows))
    , count_(rows_.Count())
{
    connect(list, &ObservableListSignals::Inserted, this, [this](int index) {
        beginInsertRows({}, index, index);
        count_ = rows_.Count();
        endInsertRows();
    });
    connect(list, &ObservableListSignals::Removed, this, [this](int index) {
        beginRemoveRows({}, index, index);
        count_ = rows_.Count();
        endRemoveRows();
    });
    connect(list, &ObservableListSignals::Reset, this, [this] {
        beginResetModel();
        count_ = rows_.Count();
        endResetModel();
    });
}

int TwoLineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count_;
}

QVariant TwoLineListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count_)
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return rows_.Title(row);
    case DetailRole:
        return rows_.Detail(row);
    case Qt::ToolTipRole:
        return Tarnwick::Desktop::Views::Bind::PlainToolTip(rows_.Title(row) + u'\n' + rows_.Detail(row));
    case Qt::CheckStateRole:
        if (rows_.IsChecked)
            return rows_.IsChecked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TwoLineListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !rows_.SetChecked || !index.isValid() || index.row() >= count_)
        return false;
    rows_.SetChecked(index.row(), value.toInt() == Qt::Checked);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TwoLineListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Tick lists take no selection; only their boxes respond.
    if (rows_.IsChecked)
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TwoLineListModel::RowsChanged()
{
    if (count_ > 0)
        Q_EMIT dataChanged(index(0), index(count_ - 1));
}

TwoLineDelegate::TwoLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont TwoLineDelegate::TitleFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont TwoLineDelegate::DetailFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(12);
    return font;
}

QSize TwoLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const int title = QFontMetrics(TitleFont(option.font)).height();
    const int detail = QFontMetrics(DetailFont(option.font)).height();
    // Two lines, one pixel apart, with 6 above and below.
    return {option.rect.width(), 6 + title + 1 + detail + 6};
}

bool TwoLineDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (!index.flags().testFlag(Qt::ItemIsUserCheckable))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default:
        return false;
    }
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TwoLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The background and selection as the style draws them, without text. Not the
    // style's focus: Fusion fills the keyboard's row with a tint of the selection's
    // colour, which reads as a selection where nothing is selected.
    const bool focused = item.state.testFlag(QStyle::State_HasFocus);
    item.state &= ~QStyle::State_HasFocus;
    item.text.clear();
    item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (focused && !option.state.testFlag(QStyle::State_Selected)) {
        // The row the keyboard is on: an outline only, never a fill.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        painter->restore();
    }

    QRect text = option.rect.adjusted(12, 6, -12, -6);
    if (index.flags().testFlag(Qt::ItemIsUserCheckable)) {
        QStyleOptionViewItem box = option;
        initStyleOption(&box, index);
        const QRect indicator = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, widget);
        box.rect = QRect(QPoint(text.left(), option.rect.center().y() - indicator.height() / 2), indicator.size());
        box.state = (box.state & ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange))
            | (box.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        text.setLeft(box.rect.right() + 8);
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QFont titleFont = TitleFont(option.font);
    const QFont detailFont = DetailFont(option.font);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);

    painter->save();
    // drawText with a plain QString never interprets markup.
    painter->setFont(titleFont);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(detailFont);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText)
                             : Tarnwick::Desktop::Styles::TarnwickStyles::MutedColor(palette));
    const QRect detailRect(text.left(), titleRect.bottom() + 2, text.width(), detailMetrics.height());
    painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(index.data(TwoLineListModel::DetailRole).toString(), Qt::ElideRight,
                                               text.width()));
    painter->restore();
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
