#pragma once

#include "desktop/ViewModels/ObservableList.h"

#include <QBoxLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace Tarnwick::Desktop::Views {

// Keeps one widget per item of an ObservableList in a box layout, in the list's order,
// starting at a fixed position of the layout (so a layout may hold a heading above
// the items). An insert makes one widget, a removal deletes one; a reset updates the
// widgets that can stay in place and only adds or deletes the difference, so a list
// that is reset with nearly the same items keeps its widgets (and their focus and
// scroll state).
//
//     ItemWidgets::Follow<QString>(layout, vm->Models,
//         [](const QString& model) { return new QLabel(model); },
//         [](QWidget* widget, const QString& model) { static_cast<QLabel*>(widget)->setText(model); });
//
// The follower lives as long as the layout's widget; it stops following when the list
// goes away.
class ItemWidgets : public QObject {
    Q_OBJECT

public:
    template <typename T>
    using Factory = std::function<QWidget*(const T& item)>;
    template <typename T>
    using Updater = std::function<void(QWidget* widget, const T& item)>;

    template <typename T>
    static ItemWidgets* Follow(QBoxLayout* layout, const ViewModels::ObservableList<T>& list, Factory<T> make,
        Updater<T> update = {}, int firstPosition = 0)
    {
        auto* follower = new ItemWidgets(layout, firstPosition);
        const auto* source = &list;
        follower->make_ = [source, make = std::move(make)](int index) { return make(source->At(index)); };
        if (update)
            follower->update_ = [source, update = std::move(update)](QWidget* widget, int index) {
                update(widget, source->At(index));
            };
        follower->count_ = [source] { return source->Count(); };
        follower->Attach(&list);
        return follower;
    }

    // The widget that shows the item at index (for tests and for focus moves).
    QWidget* WidgetAt(int index) const { return widgets_.value(index); }
    int Count() const noexcept { return int(widgets_.size()); }

private:
    ItemWidgets(QBoxLayout* layout, int firstPosition);

    void Attach(const ViewModels::ObservableListSignals* list);
    void OnInserted(int index);
    void OnRemoved(int index);
    void OnReset();

    QPointer<QBoxLayout> layout_;
    int firstPosition_;
    QList<QPointer<QWidget>> widgets_;
    std::function<QWidget*(int)> make_;
    std::function<void(QWidget*, int)> update_;
    std::function<int()> count_;
};

} // namespace Tarnwick::Desktop::Views
