#include "app/Views/ResultListModel.h"

#include "app/Views/ViewText.h"
#include "desktop/Views/Bind.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

namespace Tarnwick::SchemaCompare::Desktop::Views {

using ::Tarnwick::Desktop::ViewModels::ViewModelBase;
using ViewModels::ObjectGroupViewModel;
using ViewModels::ObjectResultViewModel;

namespace {
Qt::CheckState ToCheckState(std::optional<bool> state)
{
    if (!state)
        return Qt::PartiallyChecked;
    return *state ? Qt::Checked : Qt::Unchecked;
}
} // namespace

ResultListModel::ResultListModel(ViewModels::ComparisonViewModel* viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , viewModel_(viewModel)
{
    viewModel_->Entries.OnChanged(this, [this] {
        beginResetModel();
        Reset();
        endResetModel();
    });
    Reset();
}

ResultListModel::~ResultListModel() = default;

void ResultListModel::Reset()
{
    delete watch_;
    watch_ = new QObject(this);
    entries_ = viewModel_ ? viewModel_->Entries.Get() : QList<ViewModelBase*>();
    rows_.clear();
    groups_.clear();
    groupRow_.resize(entries_.size());
    int current = -1;
    for (int row = 0; row < entries_.size(); ++row) {
        if (auto* group = qobject_cast<ObjectGroupViewModel*>(entries_.at(row))) {
            current = row;
            groups_.insert(group, row);
            connect(group, &ObjectGroupViewModel::RowTicked, watch_,
                [this, group](ObjectResultViewModel* ticked) { OnRowTicked(group, ticked); });
            group->AllTicked.OnChanged(watch_, [this, group] { OnGroupChanged(group); });
            group->Heading.OnChanged(watch_, [this, group] { OnGroupChanged(group); });
        }
        groupRow_[row] = current;
    }
}

int ResultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

ViewModelBase* ResultListModel::EntryAt(int row) const
{
    return row >= 0 && row < entries_.size() ? entries_.at(row) : nullptr;
}

ObjectGroupViewModel* ResultListModel::GroupAt(int row) const
{
    return row >= 0 && row < groupRow_.size() && groupRow_.at(row) == row ? static_cast<ObjectGroupViewModel*>(entries_.at(row))
                                                                          : nullptr;
}

ObjectResultViewModel* ResultListModel::ObjectAt(int row) const
{
    if (row < 0 || row >= entries_.size() || groupRow_.at(row) == row)
        return nullptr;
    return qobject_cast<ObjectResultViewModel*>(entries_.at(row));
}

int ResultListModel::RowOf(const ViewModelBase* entry) const
{
    // A scan of pointers: far cheaper than a table made after every filter keystroke.
    return entry ? int(entries_.indexOf(const_cast<ViewModelBase*>(entry))) : -1;
}

int ResultListModel::TickedRowOf(const ViewModelBase* entry) const
{
    // Ticks can come in thousands (a tool ticking a kind): those look up in a table.
    if (rows_.isEmpty()) {
        rows_.reserve(entries_.size());
        for (int row = 0; row < entries_.size(); ++row)
            rows_.insert(entries_.at(row), row);
    }
    return rows_.value(entry, -1);
}

int ResultListModel::GroupRowOf(int row) const
{
    return row >= 0 && row < groupRow_.size() ? groupRow_.at(row) : -1;
}

int ResultListModel::GroupEnd(int groupRow) const
{
    int end = groupRow;
    while (end + 1 < groupRow_.size() && groupRow_.at(end + 1) == groupRow)
        ++end;
    return end;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const int row = index.row();
    if (ObjectGroupViewModel* group = GroupAt(row)) {
        switch (role) {
        case Qt::DisplayRole:
            return group->Heading.Get();
        case Qt::CheckStateRole:
            return int(ToCheckState(group->AllTicked.Get()));
        case IsGroupRole:
            return true;
        default:
            return {};
        }
    }
    ObjectResultViewModel* object = ObjectAt(row);
    if (!object)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return object->Name();
    case Qt::ToolTipRole:
        return ::Tarnwick::Desktop::Views::Bind::PlainToolTip(object->Name());
    case Qt::CheckStateRole:
        return int(object->IsChecked.Get() ? Qt::Checked : Qt::Unchecked);
    case IsGroupRole:
        return false;
    case StateClassRole:
        if (object->IsDifferent())
            return QStringLiteral("differs");
        if (object->IsOnlyInSource())
            return QStringLiteral("source");
        if (object->IsOnlyInTarget())
            return QStringLiteral("target");
        return QString();
    case StateTextRole:
        return object->StateText();
    case StateTipRole:
        return object->StateTip();
    default:
        return {};
    }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    const int row = index.row();
    const bool ticked = Qt::CheckState(value.toInt()) == Qt::Checked;
    if (ObjectGroupViewModel* group = GroupAt(row)) {
        // The box passes on a two-state value; from mixed the view model ticks them all.
        bulk_ = true;
        group->SetAllTicked(ticked);
        bulk_ = false;
        EmitRange(row, GroupEnd(row));
        return true;
    }
    if (ObjectResultViewModel* object = ObjectAt(row)) {
        object->IsChecked.Set(ticked);
        return true;
    }
    return false;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return Qt::NoItemFlags;
    // A heading is never selected: its box ticks, the rows below it are what one picks.
    if (GroupAt(index.row()))
        return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

void ResultListModel::OnRowTicked(ObjectGroupViewModel* group, ObjectResultViewModel* row)
{
    if (bulk_)
        return;
    const int at = TickedRowOf(row);
    if (at >= 0)
        EmitRange(at, at);
    OnGroupChanged(group);
}

void ResultListModel::OnGroupChanged(ObjectGroupViewModel* group)
{
    if (bulk_)
        return;
    const int at = groups_.value(group, -1);
    if (at >= 0)
        EmitRange(at, at);
}

void ResultListModel::EmitRange(int first, int last)
{
    Q_EMIT dataChanged(index(first), index(last), {Qt::CheckStateRole, Qt::DisplayRole});
}

} // namespace Tarnwick::SchemaCompare::Desktop::Views
