#pragma once

#include <QList>
#include <QObject>

#include <utility>

namespace Tarnwick::Desktop::ViewModels {

// The signals of an ObservableList; a template cannot declare Qt signals itself.
// Each goes out after the list has changed, so a handler reads the new state.
class ObservableListSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // An item now stands at index.
    void Inserted(int index);
    // The item that stood at index is gone.
    void Removed(int index);
    // Every item may have changed: follow the list anew.
    void Reset();
};

// A list a view model owns and a view follows item by item: conversation bubbles,
// answer blocks, model names. Views keep one widget per item and touch only the
// widgets of the items that came or went, so a growing conversation never rebuilds
// what is already on show.
template <typename T>
class ObservableList : public ObservableListSignals {
public:
    explicit ObservableList(QObject* parent = nullptr)
        : ObservableListSignals(parent)
    {
    }

    const QList<T>& Items() const noexcept { return items_; }
    int Count() const noexcept { return int(items_.size()); }
    bool IsEmpty() const noexcept { return items_.isEmpty(); }
    const T& At(int index) const { return items_.at(index); }
    const T& operator[](int index) const { return items_.at(index); }
    auto begin() const { return items_.cbegin(); }
    auto end() const { return items_.cend(); }

    void Append(T item) { Insert(Count(), std::move(item)); }
    void Insert(int index, T item)
    {
        items_.insert(index, std::move(item));
        Q_EMIT Inserted(index);
    }
    // Gives the removed item back, so an owner can dispose of it after the views let go.
    T TakeAt(int index)
    {
        T item = items_.takeAt(index);
        Q_EMIT Removed(index);
        return item;
    }
    void RemoveAt(int index) { (void)TakeAt(index); }
    void Clear() { ResetTo({}); }
    void ResetTo(QList<T> items)
    {
        items_ = std::move(items);
        Q_EMIT Reset();
    }

private:
    QList<T> items_;
};

} // namespace Tarnwick::Desktop::ViewModels
