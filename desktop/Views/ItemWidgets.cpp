#include "desktop/Views/ItemWidgets.h"

namespace Tarnwick::Desktop::Views {

ItemWidgets::ItemWidgets(QBoxLayout* layout, int firstPosition)
    : QObject(layout->parentWidget() ? static_cast<QObject*>(layout->parentWidget()) : layout)
    , layout_(layout)
    , firstPosition_(firstPosition)
{
}

void ItemWidgets::Attach(const ViewModels::ObservableListSignals* list)
{
    connect(list, &ViewModels::ObservableListSignals::Inserted, this, &ItemWidgets::OnInserted);
    connect(list, &ViewModels::ObservableListSignals::Removed, this, &ItemWidgets::OnRemoved);
    connect(list, &ViewModels::ObservableListSignals::Reset, this, &ItemWidgets::OnReset);
    // The list's functions read the list itself: once it is gone, nothing may call them.
    connect(list, &QObject::destroyed, this, [this] {
        make_ = {};
        update_ = {};
        count_ = [] { return 0; };
    });
    OnReset();
}

void ItemWidgets::OnInserted(int index)
{
    if (!layout_ || !make_)
        return;
    QWidget* widget = make_(index);
    layout_->insertWidget(firstPosition_ + index, widget);
    widgets_.insert(index, widget);
}

void ItemWidgets::OnRemoved(int index)
{
    if (index < 0 || index >= widgets_.size())
        return;
    QPointer<QWidget> widget = widgets_.takeAt(index);
    if (widget) {
        if (layout_)
            layout_->removeWidget(widget);
        // Later, not now: the removal may come from a slot of that very widget.
        widget->hide();
        widget->deleteLater();
    }
}

void ItemWidgets::OnReset()
{
    const int wanted = count_ ? count_() : 0;
    // Without an updater a widget cannot take another item: every widget is made anew.
    const int kept = update_ ? std::min<int>(wanted, int(widgets_.size())) : 0;
    while (widgets_.size() > kept)
        OnRemoved(int(widgets_.size()) - 1);
    for (int index = 0; index < kept; ++index) {
        if (widgets_[index])
            update_(widgets_[index], index);
    }
    for (int index = kept; index < wanted; ++index)
        OnInserted(index);
}

} // namespace Tarnwick::Desktop::Views
