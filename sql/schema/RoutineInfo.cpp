#include "sql/schema/RoutineInfo.h"

namespace Tarnwick::Sql::Schema {

QString ParameterInfo::ToString() const
{
    return Core::RecordText(u"ParameterInfo")
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"IsOutput", IsOutput)
        .Add(u"IsReadOnly", IsReadOnly)
        .Add(u"Description", Detail::ValueText(Description))
        .ToString();
}

QString RoutineInfo::ToString() const
{
    return Core::RecordText(u"RoutineInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Kind", Kind)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"Modified", Detail::DateText(Modified))
        .Add(u"Definition", Definition)
        .Add(u"IsSchemaBound", IsSchemaBound)
        .Add(u"UsesAnsiNulls", UsesAnsiNulls)
        .Add(u"UsesQuotedIdentifier", UsesQuotedIdentifier)
        .Add(u"ExecuteAs", ExecuteAs)
        .Add(u"ReturnType", ReturnType)
        .Add(u"Parameters", Detail::ListText(Parameters))
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"FullName", FullName())
        .Add(u"IsProcedure", IsProcedure())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
