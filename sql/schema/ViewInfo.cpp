#include "sql/schema/ViewInfo.h"

namespace Tarnwick::Sql::Schema {

QString ViewInfo::ToString() const
{
    return Core::RecordText(u"ViewInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"Modified", Detail::DateText(Modified))
        .Add(u"Definition", Definition)
        .Add(u"IsSchemaBound", IsSchemaBound)
        .Add(u"UsesAnsiNulls", UsesAnsiNulls)
        .Add(u"UsesQuotedIdentifier", UsesQuotedIdentifier)
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"FullName", FullName())
        .Add(u"IsEncrypted", IsEncrypted())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
