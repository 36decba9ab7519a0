#pragma once

#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "desktop/ViewModels/ViewModelBase.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// The heading of one object kind in the result list, with a tick box for every row of
// the kind that the filter shows. The box is read from running counts, so reading it
// costs nothing however many rows the group holds.
class ObjectGroupViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    // How a write of the tick box reaches the rows: given the visible rows and the new
    // tick. The comparison sets them as one change; by default each row is set in turn
    // and the box announced once.
    using TickRows = std::function<void(const QList<ObjectResultViewModel*>& rows, bool value)>;

    // The rows stay owned by their creator and must outlive the group.
    ObjectGroupViewModel(QString headingBase, QList<ObjectResultViewModel*> rows, QObject* parent = nullptr);
    ~ObjectGroupViewModel() override;

    const QString HeadingBase;
    const QList<ObjectResultViewModel*>& Rows() const noexcept { return rows_; }
    const QList<ObjectResultViewModel*>& VisibleRows() const noexcept { return visible_; }

    // Heading base + " (" + visible rows with digit grouping + ")".
    Tarnwick::Desktop::ViewModels::Observable<QString> Heading{this, "Heading"};
    // True when at least one row is on show and all on show are ticked, false when none
    // is, none when some are.
    Tarnwick::Desktop::ViewModels::Computed<std::optional<bool>> AllTicked;
    // From the tri-state box: a clear state takes the written value (none counts as
    // false), a mixed one ticks every visible row. Hidden rows keep their ticks.
    void SetAllTicked(std::optional<bool> value);

    void ShowOnly(QList<ObjectResultViewModel*> visible);
    void SetTickRows(TickRows tickRows) { tickRows_ = std::move(tickRows); }

Q_SIGNALS:
    // A row of this group changed its tick (after the group counted it).
    void RowTicked(Tarnwick::SchemaCompare::Desktop::ViewModels::ObjectResultViewModel* row);

private:
    void OnRowChanged(ObjectResultViewModel* row);

    QList<ObjectResultViewModel*> rows_;
    QList<ObjectResultViewModel*> visible_;
    int visibleTicked_ = 0;
    TickRows tickRows_;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
