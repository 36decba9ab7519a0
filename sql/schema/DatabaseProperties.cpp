#include "sql/schema/DatabaseProperties.h"

namespace Tarnwick::Sql::Schema {

QString DatabaseOption::ToString() const
{
    return Core::RecordText(u"DatabaseOption").Add(u"Name", Name).Add(u"Value", Value).ToString();
}

QString DatabaseFile::ToString() const
{
    return Core::RecordText(u"DatabaseFile")
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"FileGroup", FileGroup)
        .Add(u"SizeMb", SizeMb)
        .Add(u"MaxSizeMb", MaxSizeMb)
        .Add(u"Growth", Growth)
        .Add(u"GrowthIsPercent", GrowthIsPercent)
        .ToString();
}

QString DatabaseProperties::ToString() const
{
    return Core::RecordText(u"DatabaseProperties")
        .Add(u"Collation", Collation)
        .Add(u"CompatibilityLevel", int(CompatibilityLevel))
        .Add(u"RecoveryModel", RecoveryModel)
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"Edition", Edition)
        .Add(u"ServiceObjective", ServiceObjective)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"Files", Detail::ListText(Files))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"Options", Detail::ListText(Options))
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
