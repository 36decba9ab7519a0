#include "sql/schema/TriggerInfo.h"

namespace Tarnwick::Sql::Schema {

QString TriggerInfo::ToString() const
{
    return Core::RecordText(u"TriggerInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Parent", Parent)
        .Add(u"Events", Detail::ListText(Events))
        .Add(u"IsInsteadOf", IsInsteadOf)
        .Add(u"IsDisabled", IsDisabled)
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"Modified", Detail::DateText(Modified))
        .Add(u"Definition", Definition)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"FullName", FullName())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
