#include "schema_compare/SchemaPair.h"

#include "core/Text.h"

namespace Tarnwick::SchemaCompare {

QString DeployHeader::ToString() const
{
    return Core::RecordText(u"DeployHeader")
        .Add(u"SourceServer", SourceServer)
        .Add(u"SourceDatabase", SourceDatabase)
        .Add(u"TargetServer", TargetServer)
        .Add(u"TargetDatabase", TargetDatabase)
        .Add(u"Made", Made.toString(Qt::ISODateWithMs))
        .ToString();
}

DeployHeader SchemaPair::Header(const QDateTime& made) const
{
    return DeployHeader{Source.Server, Source.Database, Target.Server, Target.Database, made};
}

QString SchemaPair::ToString() const
{
    return Core::RecordText(u"SchemaPair")
        .Add(u"Source", Source.ToString())
        .Add(u"Target", Target.ToString())
        .Add(u"SourceSchema", SourceSchema.ToString())
        .Add(u"TargetSchema", TargetSchema.ToString())
        .ToString();
}

} // namespace Tarnwick::SchemaCompare
