#pragma once

#include <QList>
#include <initializer_list>
#include <memory>

namespace Tarnwick::Core {

// An immutable list shared by every copy: copying is a pointer copy, and equality is
// identity (two lists are equal only when they are the same list). Build it once and
// never change it afterwards. Every default-constructed list of one element type is
// the same empty list, so records built without a list compare equal.
template <typename T>
class SharedList {
public:
    using value_type = T;
    using const_iterator = typename QList<T>::const_iterator;
    using iterator = const_iterator;

    SharedList()
        : items_(Empty())
    {
    }
    explicit SharedList(QList<T> items)
        : items_(items.isEmpty() ? Empty() : std::make_shared<const QList<T>>(std::move(items)))
    {
    }
    SharedList(std::initializer_list<T> items)
        : SharedList(QList<T>(items))
    {
    }

    static SharedList Of(QList<T> items) { return SharedList(std::move(items)); }

    const QList<T>& List() const noexcept { return *items_; }
    qsizetype size() const noexcept { return items_->size(); }
    qsizetype Count() const noexcept { return items_->size(); }
    bool isEmpty() const noexcept { return items_->isEmpty(); }
    bool empty() const noexcept { return items_->isEmpty(); }
    const T& operator[](qsizetype i) const { return (*items_)[i]; }
    const T& at(qsizetype i) const { return items_->at(i); }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }
    const_iterator begin() const noexcept { return items_->cbegin(); }
    const_iterator end() const noexcept { return items_->cend(); }

    // Identity: the same list object, not the same items.
    friend bool operator==(const SharedList& a, const SharedList& b) noexcept { return a.items_ == b.items_; }
    // Item by item, for tests and for callers that really mean it.
    bool SequenceEquals(const SharedList& other) const { return items_ == other.items_ || *items_ == *other.items_; }

private:
    static const std::shared_ptr<const QList<T>>& Empty()
    {
        static const std::shared_ptr<const QList<T>> empty = std::make_shared<const QList<T>>();
        return empty;
    }

    std::shared_ptr<const QList<T>> items_;
};

} // namespace Tarnwick::Core
