#include "sql/schema/ExtendedProperty.h"

namespace Tarnwick::Sql::Schema {

QString ExtendedProperty::ToString() const
{
    return Core::RecordText(u"ExtendedProperty").Add(u"Name", Name).Add(u"Value", Value).ToString();
}

} // namespace Tarnwick::Sql::Schema
