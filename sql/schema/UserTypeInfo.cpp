#include "sql/schema/UserTypeInfo.h"

namespace Tarnwick::Sql::Schema {

QString UserTypeInfo::ToString() const
{
    return Core::RecordText(u"UserTypeInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"IsTableType", IsTableType)
        .Add(u"BaseType", BaseType)
        .Add(u"Nullable", Nullable)
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"FullName", FullName())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
