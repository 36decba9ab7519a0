#include "sql/schema/SchemaInfo.h"

namespace Tarnwick::Sql::Schema {

QString SchemaInfo::ToString() const
{
    return Core::RecordText(u"SchemaInfo")
        .Add(u"Name", Name)
        .Add(u"Owner", Owner)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
