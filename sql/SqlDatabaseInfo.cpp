#include "sql/SqlDatabaseInfo.h"

#include "core/Text.h"

namespace Tarnwick::Sql {

QString SqlDatabaseInfo::ToString() const
{
    return Core::RecordText(u"SqlDatabaseInfo")
        .Add(u"Server", Server)
        .Add(u"ServerName", ServerName)
        .Add(u"Database", Database)
        .Add(u"Location", Location)
        .Add(u"ResourceGroup", ResourceGroup)
        .Add(u"SubscriptionId", SubscriptionId)
        .Add(u"SubscriptionName", SubscriptionName)
        .Add(u"TenantId", TenantId)
        .Add(u"ServiceObjective", ServiceObjective)
        .Add(u"ResourceId", ResourceId)
        .ToString();
}

} // namespace Tarnwick::Sql
