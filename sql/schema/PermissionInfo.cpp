#include "sql/schema/PermissionInfo.h"

namespace Tarnwick::Sql::Schema {

QString PermissionInfo::ToString() const
{
    return Core::RecordText(u"PermissionInfo")
        .Add(u"Grantee", Grantee)
        .Add(u"Permission", Permission)
        .Add(u"State", State)
        .Add(u"Class", Class)
        .Add(u"Target", Target)
        .Add(u"Column", Column)
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
