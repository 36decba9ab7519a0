#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

namespace Tarnwick::Desktop::ViewModels {

// Base of every view model: an object that announces a property before and after it
// changes, by name. Views never poll; they follow these two signals through the
// binding helpers (desktop/Views/Bind.h).
//
// Properties are declared as members with no boilerplate:
//
//     class ExampleViewModel : public ViewModelBase {
//     public:
//         Observable<QString> Name{this, "Name"};
//         Observable<bool> IsBusy{this, "IsBusy", false};
//         Computed<bool> CanSave{this, "CanSave", [this] { return !Name.Get().isEmpty(); }};
//     };
//
// `vm.Name.Get()` reads, `vm.Name.Set(text)` writes (notifying only on a real change),
// `vm.CanSave.Raise()` announces that a computed value may have changed.
class ViewModelBase : public QObject {
    Q_OBJECT

public:
    explicit ViewModelBase(QObject* parent = nullptr);
    ~ViewModelBase() override;

    // Announces that the property of that name has changed; for computed properties,
    // whose value the view model does not store.
    void RaisePropertyChanged(const QString& name);

Q_SIGNALS:
    void PropertyChanging(const QString& name);
    void PropertyChanged(const QString& name);

protected:
    // For view models that keep a field of their own instead of an Observable: the
    // same compare-notify-store-notify order. Returns whether the value changed.
    template <typename T, typename U>
    bool SetField(T& field, U&& value, const QString& name)
    {
        if (field == value)
            return false;
        Q_EMIT PropertyChanging(name);
        field = std::forward<U>(value);
        Q_EMIT PropertyChanged(name);
        return true;
    }
};

namespace Detail {
template <typename Handler>
QMetaObject::Connection ConnectChanged(ViewModelBase* owner, const QString& name, const QObject* context, Handler handler)
{
    return QObject::connect(owner, &ViewModelBase::PropertyChanged, context,
        [name, handler = std::move(handler)](const QString& changed) mutable {
            if (changed == name)
                handler();
        });
}
} // namespace Detail

// A stored property of a view model. Set compares the new value with the stored one
// (texts ordinally, numbers and flags by value, through operator==) and, only when
// they differ, raises "changing", stores the value and raises "changed" with the
// property's name. Lives as a member of its view model; its name must be the member's.
template <typename T>
class Observable {
public:
    using ValueType = T;

    Observable(ViewModelBase* owner, const char* name, T initial = T())
        : owner_(owner)
        , name_(QString::fromLatin1(name))
        , value_(std::move(initial))
    {
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& Get() const noexcept { return value_; }
    const T& operator()() const noexcept { return value_; }

    // Returns whether the value changed (and so whether notifications went out).
    bool Set(T value)
    {
        if (value_ == value)
            return false;
        Q_EMIT owner_->PropertyChanging(name_);
        value_ = std::move(value);
        Q_EMIT owner_->PropertyChanged(name_);
        return true;
    }

    const QString& Name() const noexcept { return name_; }
    ViewModelBase* Owner() const noexcept { return owner_; }

    // Calls handler() after every change, for as long as context lives (and the view
    // model). Returns the connection so a caller can drop it early.
    template <typename Handler>
    QMetaObject::Connection OnChanged(const QObject* context, Handler handler) const
    {
        return Detail::ConnectChanged(owner_, name_, context, std::move(handler));
    }

private:
    ViewModelBase* owner_;
    QString name_;
    T value_;
};

// A read-only property whose value the view model computes on every read. Its change
// notification goes out when the view model calls Raise.
template <typename T>
class Computed {
public:
    using ValueType = T;

    Computed(ViewModelBase* owner, const char* name, std::function<T()> compute)
        : owner_(owner)
        , name_(QString::fromLatin1(name))
        , compute_(std::move(compute))
    {
    }
    Computed(const Computed&) = delete;
    Computed& operator=(const Computed&) = delete;

    T Get() const { return compute_(); }
    T operator()() const { return compute_(); }
    void Raise() { owner_->RaisePropertyChanged(name_); }

    const QString& Name() const noexcept { return name_; }
    ViewModelBase* Owner() const noexcept { return owner_; }

    template <typename Handler>
    QMetaObject::Connection OnChanged(const QObject* context, Handler handler) const
    {
        return Detail::ConnectChanged(owner_, name_, context, std::move(handler));
    }

private:
    ViewModelBase* owner_;
    QString name_;
    std::function<T()> compute_;
};

// What the binding helpers accept as a source: an Observable or a Computed.
template <typename S>
concept PropertySource = requires(const S& source, const QObject* context) {
    typename S::ValueType;
    { source.Get() };
    { source.Name() } -> std::convertible_to<QString>;
    source.OnChanged(context, [] {});
};

} // namespace Tarnwick::Desktop::ViewModels
