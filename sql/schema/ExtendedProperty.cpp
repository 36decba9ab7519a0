#include "sql/schema/ExtendedProperty.h"

namespace Tarnwick::Sql::Schema {

QString ExtendedProperty::ToString() const
{
    return Core::RecordText(u"ExtendedProperty")
        .Add(u"Name", Name)
        .Add(u"Value", Value.IsNull() ? QStringLiteral("NULL") : *Value.Text)
        .Add(u"Type", Value.Type)
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
