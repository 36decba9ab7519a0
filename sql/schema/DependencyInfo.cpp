#include "sql/schema/DependencyInfo.h"

namespace Tarnwick::Sql::Schema {

QString DependencyInfo::ReferencedFullName() const
{
    QString text;
    for (const std::optional<QString>* qualifier : {&ReferencedServer, &ReferencedDatabase, &ReferencedSchema}) {
        if (*qualifier) {
            text += **qualifier;
            text += u'.';
        }
    }
    return text + ReferencedName;
}

QString DependencyInfo::ToString() const
{
    return Core::RecordText(u"DependencyInfo")
        .Add(u"Referencing", Referencing)
        .Add(u"ReferencedServer", ReferencedServer)
        .Add(u"ReferencedDatabase", ReferencedDatabase)
        .Add(u"ReferencedSchema", ReferencedSchema)
        .Add(u"ReferencedName", ReferencedName)
        .Add(u"ReferencedType", ReferencedType)
        .Add(u"ReferencedFullName", ReferencedFullName())
        .Add(u"IsExternal", IsExternal())
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
