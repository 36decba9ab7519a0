#include "sql/schema/DatabaseSchema.h"

namespace Tarnwick::Sql::Schema {

QList<DependencyInfo> DatabaseSchema::Uses(QStringView fullName) const
{
    QList<DependencyInfo> uses;
    for (const DependencyInfo& dependency : Dependencies)
        if (dependency.Referencing == fullName)
            uses.append(dependency);
    return uses;
}

QString DatabaseSchema::ToString() const
{
    return Core::RecordText(u"DatabaseSchema")
        .Add(u"Server", Server)
        .Add(u"Database", Database)
        .Add(u"Properties", Properties.ToString())
        .Add(u"Schemas", Detail::ListText(Schemas))
        .Add(u"Tables", Detail::ListText(Tables))
        .Add(u"Views", Detail::ListText(Views))
        .Add(u"Routines", Detail::ListText(Routines))
        .Add(u"Triggers", Detail::ListText(Triggers))
        .Add(u"UserTypes", Detail::ListText(UserTypes))
        .Add(u"Sequences", Detail::ListText(Sequences))
        .Add(u"Synonyms", Detail::ListText(Synonyms))
        .Add(u"Principals", Detail::ListText(Principals))
        .Add(u"Permissions", Detail::ListText(Permissions))
        .Add(u"Dependencies", Detail::ListText(Dependencies))
        .Add(u"ServerInfo", Detail::OptionalRecordText(ServerInfo))
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
