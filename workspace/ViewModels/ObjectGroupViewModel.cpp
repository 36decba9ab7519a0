#include "workspace/ViewModels/ObjectGroupViewModel.h"

#include "core/CountText.h"

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

ObjectGroupViewModel::ObjectGroupViewModel(QString headingBase, QList<ObjectResultViewModel*> rows, QObject* parent)
    : ViewModelBase(parent)
    , HeadingBase(std::move(headingBase))
    , AllTicked(this, "AllTicked",
                [this]() -> std::optional<bool> {
                    if (visibleTicked_ == 0)
                        return false;
                    if (visibleTicked_ == visible_.size())
                        return true;
                    return std::nullopt;
                })
    , rows_(std::move(rows))
{
    for (ObjectResultViewModel* row : rows_) {
        row->group_ = this;
        row->visible_ = false;
        connect(row, &ViewModelBase::PropertyChanged, this, [this, row](const QString& name) {
            if (name == row->IsChecked.Name())
                OnRowChanged(row);
        });
    }
}

// The rows may go first (their owner deletes both), so the group never reaches them
// here; a row's tick reaches only a live group, through the connection.
ObjectGroupViewModel::~ObjectGroupViewModel() = default;

void ObjectGroupViewModel::OnRowChanged(ObjectResultViewModel* row)
{
    if (row->group_ == this && row->visible_)
        visibleTicked_ += row->IsChecked.Get() ? 1 : -1;
    Q_EMIT RowTicked(row);
}

void ObjectGroupViewModel::ShowOnly(QList<ObjectResultViewModel*> visible)
{
    for (ObjectResultViewModel* row : visible_)
        row->visible_ = false;
    visible_ = std::move(visible);
    visibleTicked_ = 0;
    for (ObjectResultViewModel* row : visible_) {
        row->visible_ = true;
        if (row->IsChecked.Get())
            ++visibleTicked_;
    }
    Heading.Set(HeadingBase + QStringLiteral(" (") + Core::CountText(visible_.size())
                + QStringLiteral(")"));
    AllTicked.Raise();
}

void ObjectGroupViewModel::SetAllTicked(std::optional<bool> value)
{
    const std::optional<bool> current = AllTicked.Get();
    const bool tick = current ? value.value_or(false) : true;
    if (tickRows_) {
        tickRows_(visible_, tick);
        return;
    }
    for (ObjectResultViewModel* row : visible_)
        row->IsChecked.Set(tick);
    AllTicked.Raise();
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
