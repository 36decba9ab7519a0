#pragma once

#include "desktop/ViewModels/ObservableList.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace Tarnwick::SchemaCompare::Desktop::Views {

// A list model over a view model's ObservableList whose rows show a semi-bold first
// line and a muted second line, optionally after a tick box. The model follows the
// list's inserts, removals and resets; the rows' own values are read when painted, so a
// view of any length costs only the rows in view. Texts are handed out as they are and
// drawn as plain text (never as HTML); the tool tip holds both lines, escaped.
class TwoLineListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The second line, for the delegate.
    static constexpr int DetailRole = Qt::UserRole + 1;

    struct Rows {
        std::function<int()> Count;
        std::function<QString(int)> Title;
        std::function<QString(int)> Detail;
        // Empty for rows without a tick box.
        std::function<bool(int)> IsChecked;
        std::function<void(int, bool)> SetChecked;
    };

    TwoLineListModel(const Tarnwick::Desktop::ViewModels::ObservableListSignals* list, Rows rows, QObject* parent);

    template <typename T, typename TitleOf, typename DetailOf>
    static TwoLineListModel* Over(const Tarnwick::Desktop::ViewModels::ObservableList<T>& list, TitleOf title,
                                  DetailOf detail, QObject* parent)
    {
        const auto* source = &list;
        return new TwoLineListModel(&list,
                                    Rows{[source] { return source->Count(); },
                                         [source, title](int row) { return title(source->At(row)); },
                                         [source, detail](int row) { return detail(source->At(row)); },
                                         {}, {}},
                                    parent);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row may show another value now (one signal, however many rows).
    void RowsChanged();

private:
    Rows rows_;
    int count_ = 0;
};

// Paints a TwoLineListModel row: tick box (when the row has one), the first line
// semi-bold, the second muted at 12 pixels, each cut with an ellipsis. Rows are of one
// height, so the view lays out a long list without measuring every row. Space and a
// click on the box tick it (the item view's own handling of checkable rows).
class TwoLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TwoLineDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A tick row is one tick box whose caption is both lines: a click anywhere on it,
    // or Space, ticks or clears it.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The fonts of the two lines for a view's font.
    static QFont TitleFont(const QFont& base);
    static QFont DetailFont(const QFont& base);
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
