#include "app/Views/ResultListView.h"

#include "app/Views/ResultListModel.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace Tarnwick::SchemaCompare::Desktop::Views {

ResultListView::ResultListView(QWidget* parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
}

ResultListView::~ResultListView() = default;

void ResultListView::SetResultModel(ResultListModel* model)
{
    model_ = model;
    setModel(model);
}

int ResultListView::NearestObject(int row, int step) const
{
    if (!model_)
        return -1;
    for (int at = row; at >= 0 && at < model_->rowCount(); at += step) {
        if (model_->GroupRowOf(at) != at)
            return at;
    }
    return -1;
}

QModelIndex ResultListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex before = currentIndex();
    const QModelIndex landed = QListView::moveCursor(cursorAction, modifiers);
    if (!model_ || !landed.isValid() || model_->GroupRowOf(landed.row()) != landed.row())
        return landed;
    int step = 1;
    switch (cursorAction) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
    case MovePageUp:
    case MoveEnd:
        step = -1;
        break;
    case MoveHome:
        step = 1;
        break;
    default:
        // Down, right, next, page down; and from nowhere a move runs downwards.
        step = before.isValid() && landed.row() < before.row() ? -1 : 1;
        break;
    }
    int row = NearestObject(landed.row(), step);
    // A page moves as far as it can: at the top it ends on the first row rather than
    // staying where it was.
    if (row < 0 && (cursorAction == MovePageUp || cursorAction == MovePageDown))
        row = NearestObject(landed.row(), -step);
    if (row < 0)
        return before.isValid() && model_->GroupRowOf(before.row()) != before.row() ? before : QModelIndex();
    return model_->index(row);
}

QItemSelectionModel::SelectionFlags ResultListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // A heading never becomes the selection, and touching one leaves the selection be;
    // nor does a click on the empty space below the rows.
    if (!index.isValid() || (model_ && model_->GroupRowOf(index.row()) == index.row()))
        return QItemSelectionModel::NoUpdate;
    return QListView::selectionCommand(index, event);
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QListView::scrollTo(index, hint);
    // The first row of a group brings its heading into view as well, when both fit: Home,
    // or the first row selected after a compare, shows which group it belongs to.
    if (!model_ || !index.isValid() || model_->GroupRowOf(index.row()) != index.row() - 1)
        return;
    const QRect heading = visualRect(model_->index(index.row() - 1));
    const QRect row = visualRect(index);
    if (heading.isValid() && heading.top() < 0 && row.bottom() - heading.top() < viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + heading.top());
}

void ResultListView::keyPressEvent(QKeyEvent* event)
{
    if (model_ && event->key() == Qt::Key_Space && event->modifiers() == Qt::ShiftModifier) {
        const int group = model_->GroupRowOf(currentIndex().row());
        if (group >= 0) {
            const QModelIndex heading = model_->index(group);
            const auto state = Qt::CheckState(heading.data(Qt::CheckStateRole).toInt());
            model_->setData(heading, int(state == Qt::Unchecked ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
