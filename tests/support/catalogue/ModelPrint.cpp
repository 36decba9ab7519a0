#include "support/catalogue/ModelPrint.h"

#include <QStringList>

namespace Tarnwick::Testing {

namespace {

using namespace Sql::Schema;

template <typename T>
void Lines(QStringList& out, const char* label, const Core::SharedList<T>& list, const QString& indent = {})
{
    for (const T& item : list)
        out.append(indent + QString::fromLatin1(label) + QStringLiteral(": ") + item.ToString());
}

} // namespace

QString PrintModel(const DatabaseSchema& schema)
{
    QStringList out;
    out.append(QStringLiteral("Server: ") + schema.Server);
    out.append(QStringLiteral("Database: ") + schema.Database);
    const QString indent = QStringLiteral("  ");
    const QString deeper = QStringLiteral("    ");
    out.append(QStringLiteral("ServerInfo: ")
               + (schema.ServerInfo ? schema.ServerInfo->ToString() : QStringLiteral("(none)")));
    if (schema.ServerInfo)
        Lines(out, "Setting", schema.ServerInfo->Settings, indent);
    out.append(QStringLiteral("Properties: ") + schema.Properties.ToString());
    Lines(out, "File", schema.Properties.Files, indent);
    Lines(out, "Option", schema.Properties.Options, indent);
    Lines(out, "Property", schema.Properties.ExtendedProperties, indent);
    for (const SchemaInfo& s : schema.Schemas) {
        out.append(QStringLiteral("Schema: ") + s.ToString());
        Lines(out, "Property", s.ExtendedProperties, indent);
    }
    for (const TableInfo& table : schema.Tables) {
        TableInfo bare = table;
        bare.Columns = {};
        bare.Indexes = {};
        bare.ForeignKeys = {};
        bare.CheckConstraints = {};
        bare.EdgeConstraints = {};
        bare.ExtendedProperties = {};
        bare.Statistics = {};
        out.append(QStringLiteral("Table: ") + bare.ToString());
        for (const ColumnInfo& column : table.Columns) {
            out.append(indent + QStringLiteral("Column: ") + column.ToString());
            Lines(out, "Property", column.ExtendedProperties, deeper);
            Lines(out, "DefaultProperty", column.DefaultProperties, deeper);
        }
        for (const IndexInfo& index : table.Indexes) {
            out.append(indent + QStringLiteral("Index: ") + index.ToString());
            Lines(out, "IndexColumn", index.Columns, deeper);
            Lines(out, "Property", index.ExtendedProperties, deeper);
            Lines(out, "ConstraintProperty", index.ConstraintProperties, deeper);
        }
        for (const ForeignKeyInfo& key : table.ForeignKeys) {
            out.append(indent + QStringLiteral("ForeignKey: ") + key.ToString());
            Lines(out, "Property", key.ExtendedProperties, deeper);
        }
        for (const CheckConstraintInfo& check : table.CheckConstraints) {
            out.append(indent + QStringLiteral("Check: ") + check.ToString());
            Lines(out, "Property", check.ExtendedProperties, deeper);
        }
        Lines(out, "Statistics", table.Statistics, indent);
        for (const EdgeConstraintInfo& edge : table.EdgeConstraints) {
            out.append(indent + QStringLiteral("Edge: ") + edge.ToString());
            Lines(out, "Connection", edge.Connections, deeper);
        }
        Lines(out, "Property", table.ExtendedProperties, indent);
    }
    for (const ViewInfo& view : schema.Views) {
        out.append(QStringLiteral("View: ") + view.ToString());
        Lines(out, "Column", view.Columns, indent);
        Lines(out, "Property", view.ExtendedProperties, indent);
    }
    for (const RoutineInfo& routine : schema.Routines) {
        out.append(QStringLiteral("Routine: ") + routine.ToString());
        Lines(out, "Parameter", routine.Parameters, indent);
        Lines(out, "Column", routine.Columns, indent);
        Lines(out, "Property", routine.ExtendedProperties, indent);
    }
    Lines(out, "Trigger", schema.Triggers);
    for (const UserTypeInfo& type : schema.UserTypes) {
        out.append(QStringLiteral("UserType: ") + type.ToString());
        Lines(out, "Column", type.Columns, indent);
    }
    Lines(out, "Sequence", schema.Sequences);
    Lines(out, "Synonym", schema.Synonyms);
    Lines(out, "Principal", schema.Principals);
    Lines(out, "Permission", schema.Permissions);
    Lines(out, "Dependency", schema.Dependencies);
    return out.join(u'\n') + u'\n';
}

} // namespace Tarnwick::Testing
