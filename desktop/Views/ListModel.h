#pragma once

#include "core/SharedList.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <functional>
#include <utility>

namespace Tarnwick::Desktop::Views {

// A Qt list model over a list of view-model values, for list views and drop-down
// lists. The presenter turns an item and a role (Qt::DisplayRole, Qt::ToolTipRole, ...)
// into what the view shows; an invalid QVariant means "nothing for that role".
//
//     auto* model = new ListModel<ComparisonRow>([](const ComparisonRow& row, int role) -> QVariant {
//         return role == Qt::DisplayRole ? QVariant(row.Name) : QVariant();
//     }, view);
//     Bind::Items(model, vm->Rows);   // vm->Rows is an Observable<QList<ComparisonRow>>
template <typename T>
class ListModel : public QAbstractListModel {
public:
    using Presenter = std::function<QVariant(const T& item, int role)>;

    explicit ListModel(Presenter presenter, QObject* parent = nullptr)
        : QAbstractListModel(parent)
        , presenter_(std::move(presenter))
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(items_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= items_.size())
            return {};
        return presenter_(items_.at(index.row()), role);
    }

    const QList<T>& Items() const noexcept { return items_; }
    const T& At(int row) const { return items_.at(row); }
    int Count() const noexcept { return int(items_.size()); }

    // Replaces every item (the view forgets its selection).
    void SetItems(QList<T> items)
    {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    void Append(T item) { Insert(Count(), std::move(item)); }
    void Insert(int row, T item)
    {
        beginInsertRows(QModelIndex(), row, row);
        items_.insert(row, std::move(item));
        endInsertRows();
    }
    void RemoveAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        items_.removeAt(row);
        endRemoveRows();
    }
    // Changes one item in place (the view keeps its selection).
    void Replace(int row, T item)
    {
        items_[row] = std::move(item);
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed);
    }
    void Clear() { SetItems({}); }

private:
    Presenter presenter_;
    QList<T> items_;
};

namespace Bind {
namespace Detail {
template <typename T>
QList<T> ToList(const QList<T>& items) { return items; }
template <typename T>
QList<T> ToList(const Core::SharedList<T>& items) { return items.List(); }
} // namespace Detail

// Keeps the model's items equal to a list property of a view model.
template <typename T, typename Source>
    requires ViewModels::PropertySource<Source>
void Items(ListModel<T>* model, const Source& source)
{
    model->SetItems(Detail::ToList(source.Get()));
    source.OnChanged(model, [model, &source] { model->SetItems(Detail::ToList(source.Get())); });
}
} // namespace Bind

} // namespace Tarnwick::Desktop::Views
