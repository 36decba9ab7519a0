#include "sql/schema/PrincipalInfo.h"

namespace Tarnwick::Sql::Schema {

QString PrincipalInfo::ToString() const
{
    return Core::RecordText(u"PrincipalInfo")
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"DefaultSchema", DefaultSchema)
        .Add(u"AuthenticationType", AuthenticationType)
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"MemberOf", Detail::ListText(MemberOf))
        .Add(u"Members", Detail::ListText(Members))
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"IsRole", IsRole())
        .Add(u"Login", Login)
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
