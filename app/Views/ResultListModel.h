#pragma once

#include "workspace/ViewModels/ComparisonViewModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>


namespace Tarnwick::SchemaCompare::Desktop::Views {

// The result list's items: the comparison's Entries, group headings and object rows in
// their order. The model resets only when Entries changes (a new result or a filter
// keystroke); a tick repaints its row and its group's heading, and a group's box
// repaints the group as one range, however many rows it ticks.
class ResultListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IsGroupRole = Qt::UserRole + 1,
        // "differs", "source" or "target": the state tag's class (object rows).
        StateClassRole,
        StateTextRole,
        StateTipRole,
    };

    explicit ResultListModel(ViewModels::ComparisonViewModel* viewModel, QObject* parent = nullptr);
    ~ResultListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    ::Tarnwick::Desktop::ViewModels::ViewModelBase* EntryAt(int row) const;
    ViewModels::ObjectGroupViewModel* GroupAt(int row) const;
    ViewModels::ObjectResultViewModel* ObjectAt(int row) const;
    // The row of the entry; -1 when it is not listed.
    int RowOf(const ::Tarnwick::Desktop::ViewModels::ViewModelBase* entry) const;
    // The row of the heading above the row (the row itself for a heading); -1 outside.
    int GroupRowOf(int row) const;

private:
    void Reset();
    void OnRowTicked(ViewModels::ObjectGroupViewModel* group, ViewModels::ObjectResultViewModel* row);
    void OnGroupChanged(ViewModels::ObjectGroupViewModel* group);
    int GroupEnd(int groupRow) const;
    int TickedRowOf(const ::Tarnwick::Desktop::ViewModels::ViewModelBase* entry) const;
    void EmitRange(int first, int last);

    QPointer<ViewModels::ComparisonViewModel> viewModel_;
    QList<::Tarnwick::Desktop::ViewModels::ViewModelBase*> entries_;
    // Per entry: whether it is a heading, and the row of its heading.
    QList<int> groupRow_;
    QHash<const ViewModels::ObjectGroupViewModel*, int> groups_;
    // Row of every listed object, made on the first tick that needs it.
    mutable QHash<const void*, int> rows_;
    // Connections to the groups on show; replaced with every reset.
    QObject* watch_ = nullptr;
    // While a group box ticks its rows, their single repaints wait for one range.
    bool bulk_ = false;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
