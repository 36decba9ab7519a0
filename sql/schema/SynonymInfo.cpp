#include "sql/schema/SynonymInfo.h"

namespace Tarnwick::Sql::Schema {

QString SynonymInfo::ToString() const
{
    return Core::RecordText(u"SynonymInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Target", Target)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"FullName", FullName())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
