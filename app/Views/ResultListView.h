#pragma once

#include <QListView>

namespace Tarnwick::SchemaCompare::Desktop::Views {

class ResultListModel;

// The result list: one selected object row at most, never a heading. A click on a
// heading keeps the row selected before (its box still ticks); a key that would land
// on a heading goes on in the same direction to the nearest object row, and stays
// put when there is none that way. A click below the last row keeps the selection.
// Scrolling to the first row of a group brings its heading along. Space ticks the
// current row; Shift+Space ticks the box of the current row's group.
class ResultListView final : public QListView {
    Q_OBJECT

public:
    explicit ResultListView(QWidget* parent = nullptr);
    ~ResultListView() override;

    void SetResultModel(ResultListModel* model);
    ResultListModel* ResultModel() const noexcept { return model_; }

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The nearest object row from row on in the step's direction (+1 or -1); -1 for none.
    int NearestObject(int row, int step) const;

    ResultListModel* model_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
