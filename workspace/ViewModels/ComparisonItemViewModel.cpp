#include "workspace/ViewModels/ComparisonItemViewModel.h"

#include "workspace/SchemaCompareServices.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

ComparisonItemViewModel::ComparisonItemViewModel(SavedComparison comparison, QObject* parent)
    : ViewModelBase(parent)
    , Comparison(std::move(comparison))
{
}

QString ComparisonItemViewModel::Name() const
{
    return Comparison.Name();
}

QString ComparisonItemViewModel::Description() const
{
    const QString source = SchemaCompareServices::Describe(Comparison.Source);
    if (Core::OrdinalIgnoreCase::Equals(Comparison.Source.Server, Comparison.Target.Server))
        return source;
    return source + QStringLiteral(" to ") + SchemaCompareServices::Describe(Comparison.Target);
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
