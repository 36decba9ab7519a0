#include "sql/schema/SequenceInfo.h"

namespace Tarnwick::Sql::Schema {

QString SequenceInfo::ToString() const
{
    return Core::RecordText(u"SequenceInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"Start", Start)
        .Add(u"Increment", Increment)
        .Add(u"Minimum", Minimum)
        .Add(u"Maximum", Maximum)
        .Add(u"IsCycling", IsCycling)
        .Add(u"Cache", Cache)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"FullName", FullName())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
