#include "schema_compare/SchemaReport.h"

#include "core/CountText.h"

namespace Tarnwick::SchemaCompare {

QString SchemaReport::Summary(const SchemaComparison& comparison)
{
    return Core::CountText(comparison.Different()) + QStringLiteral(" different, ")
        + Core::CountText(comparison.OnlyInSource()) + QStringLiteral(" only in the source, ")
        + Core::CountText(comparison.OnlyInTarget()) + QStringLiteral(" only in the target, ")
        + Core::CountText(comparison.Same()) + QStringLiteral(" the same.");
}

QString SchemaReport::Describe(const SchemaChange& change)
{
    // Only an absent side counts as missing; an empty text is a value.
    if (change.Source && change.Target)
        return change.What + QStringLiteral(": ") + *change.Source + QStringLiteral(" -> ") + *change.Target;
    if (change.Source)
        return change.What + QStringLiteral(": only in the source: ") + *change.Source;
    if (change.Target)
        return change.What + QStringLiteral(": only in the target: ") + *change.Target;
    return change.What + QStringLiteral(" differs");
}

QString SchemaReport::StateText(ObjectState state)
{
    switch (state) {
    case ObjectState::Different: return QStringLiteral("different");
    case ObjectState::OnlyInSource: return QStringLiteral("only in source");
    case ObjectState::OnlyInTarget: return QStringLiteral("only in target");
    default: return QStringLiteral("same");
    }
}

} // namespace Tarnwick::SchemaCompare
