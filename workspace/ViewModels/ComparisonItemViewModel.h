#pragma once

#include "workspace/SavedComparison.h"

#include "desktop/ViewModels/ViewModelBase.h"

#include <QString>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// One entry of the main window's list of saved comparisons.
class ComparisonItemViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    explicit ComparisonItemViewModel(SavedComparison comparison, QObject* parent = nullptr);

    const SavedComparison Comparison;

    QString Name() const;
    // The source's side, and the target's after " to " unless both sit on one server.
    QString Description() const;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
