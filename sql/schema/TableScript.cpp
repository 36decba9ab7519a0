#include "sql/schema/TableScript.h"

#include "core/Exception.h"
#include "core/Text.h"
#include "sql/schema/ScriptSupport.h"

#include <QStringList>
#include <array>

namespace Tarnwick::Sql::Schema {

namespace {

const QString Batch = QStringLiteral("\nGO\n");
const QString Separator = QStringLiteral(",\n    ");

// Index types the scripts leave out: they need options this class does not read.
bool IsUnscriptedIndexType(QStringView type)
{
    return type == u"XML" || type == u"SPATIAL" || type == u"NONCLUSTERED HASH";
}

bool IsGraphPseudoColumn(QStringView name)
{
    return name == u"$node_id" || name == u"$edge_id" || name == u"$from_id" || name == u"$to_id";
}

// A referential action word as T-SQL writes it: "SET_NULL" becomes "SET NULL".
QString Action(const QString& word)
{
    QString action = word;
    action.replace(u'_', u' ');
    return action;
}

QString QuotedList(const Core::SharedList<QString>& names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString& name : names)
        quoted.append(TableScript::Quote(name));
    return quoted.join(QStringLiteral(", "));
}

// The text with every unit equal to the escaped character written twice.
QString Doubled(QStringView text, QChar escaped)
{
    QString doubled;
    doubled.reserve(text.size() + 2);
    for (QChar c : text) {
        doubled += c;
        if (c == escaped)
            doubled += c;
    }
    return doubled;
}

// Index column names without their sort order.
QString NameList(const QList<IndexColumn>& columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const IndexColumn& column : columns)
        names.append(TableScript::QuoteColumn(column.Name));
    return names.join(QStringLiteral(", "));
}

QString NoCheck(const QString& quotedTable, const QString& constraintName)
{
    return QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" NOCHECK CONSTRAINT ")
        + TableScript::Quote(constraintName) + Batch;
}

} // namespace

QString TableScript::Quote(QStringView name)
{
    return u'[' + Doubled(name, u']') + u']';
}

QString TableScript::QuoteName(QStringView schema, QStringView name)
{
    return Quote(schema) + u'.' + Quote(name);
}

QString TableScript::Literal(QStringView text)
{
    return QStringLiteral("N'") + Doubled(text, u'\'') + u'\'';
}

QString TableScript::QuoteColumn(QStringView name)
{
    return IsGraphPseudoColumn(name) ? name.toString() : Quote(name);
}

QString TableScript::ColumnList(const QList<IndexColumn>& columns)
{
    QStringList parts;
    parts.reserve(columns.size());
    for (const IndexColumn& column : columns)
        parts.append(column.IsDescending ? QuoteColumn(column.Name) + QStringLiteral(" DESC") : QuoteColumn(column.Name));
    return parts.join(QStringLiteral(", "));
}

QString TableScript::Where(const IndexInfo& index)
{
    return index.Filter ? QStringLiteral(" WHERE ") + *index.Filter : QString();
}

QString TableScript::ColumnLine(const ColumnInfo& column, const std::optional<QString>& databaseCollation)
{
    QString line = Quote(column.Name);
    if (column.Computed) {
        line += QStringLiteral(" AS ") + *column.Computed;
        if (column.IsPersisted) {
            line += QStringLiteral(" PERSISTED");
            if (!column.Nullable)
                line += QStringLiteral(" NOT NULL");
        }
        return line;
    }

    line += u' ' + column.Type;
    if (column.Collation
        && (!databaseCollation || !Core::OrdinalIgnoreCase::Equals(*column.Collation, *databaseCollation)))
        line += QStringLiteral(" COLLATE ") + *column.Collation;
    if (column.IsSparse)
        line += QStringLiteral(" SPARSE");
    if (column.MaskingFunction)
        line += QStringLiteral(" MASKED WITH (FUNCTION = '") + Doubled(*column.MaskingFunction, u'\'')
            + QStringLiteral("')");
    if (column.Encryption) {
        // The algorithm sits inside a quoted literal: its quotes are doubled like the
        // masking function's, which leaves every real algorithm name as it is.
        line += QStringLiteral(" ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = ") + Quote(column.Encryption->KeyName)
            + QStringLiteral(", ENCRYPTION_TYPE = ") + column.Encryption->Type + QStringLiteral(", ALGORITHM = '")
            + Doubled(column.Encryption->Algorithm, u'\'') + QStringLiteral("')");
    }
    if (column.IsIdentity) {
        line += QStringLiteral(" IDENTITY(") + column.IdentitySeed.value_or(QStringLiteral("1")) + QStringLiteral(", ")
            + column.IdentityIncrement.value_or(QStringLiteral("1")) + u')';
    }
    if (column.IsRowGuid)
        line += QStringLiteral(" ROWGUIDCOL");
    line += column.Nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (column.Default) {
        if (column.DefaultName)
            line += QStringLiteral(" CONSTRAINT ") + Quote(*column.DefaultName);
        line += QStringLiteral(" DEFAULT ") + *column.Default;
    }
    return line;
}

QString TableScript::KeyLine(const IndexInfo& index)
{
    return QStringLiteral("CONSTRAINT ") + Quote(index.Name)
        + (index.IsPrimaryKey ? QStringLiteral(" PRIMARY KEY ") : QStringLiteral(" UNIQUE "))
        + (index.IsClustered() ? QStringLiteral("CLUSTERED") : QStringLiteral("NONCLUSTERED")) + QStringLiteral(" (")
        + ColumnList(index.KeyColumns()) + u')';
}

QString TableScript::CheckLine(const CheckConstraintInfo& check)
{
    return QStringLiteral("CONSTRAINT ") + Quote(check.Name) + QStringLiteral(" CHECK ") + check.Definition;
}

QString TableScript::EdgeLine(const EdgeConstraintInfo& edge)
{
    QStringList connections;
    connections.reserve(edge.Connections.size());
    for (const EdgeConnection& connection : edge.Connections)
        connections.append(QuoteName(connection.FromSchema, connection.FromTable) + QStringLiteral(" TO ")
                           + QuoteName(connection.ToSchema, connection.ToTable));
    QString line = QStringLiteral("CONSTRAINT ") + Quote(edge.Name) + QStringLiteral(" CONNECTION (")
        + connections.join(QStringLiteral(", ")) + u')';
    if (edge.OnDelete != u"NO_ACTION")
        line += QStringLiteral(" ON DELETE ") + Action(edge.OnDelete);
    return line;
}

QString TableScript::AddForeignKey(const QString& quotedTable, const ForeignKeyInfo& foreignKey)
{
    QString statement = QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" ADD CONSTRAINT ")
        + Quote(foreignKey.Name) + QStringLiteral(" FOREIGN KEY (") + QuotedList(foreignKey.Columns)
        + QStringLiteral(") REFERENCES ") + QuoteName(foreignKey.ReferencedSchema, foreignKey.ReferencedTable)
        + QStringLiteral(" (") + QuotedList(foreignKey.ReferencedColumns) + u')';
    if (foreignKey.OnDelete != u"NO_ACTION")
        statement += QStringLiteral(" ON DELETE ") + Action(foreignKey.OnDelete);
    if (foreignKey.OnUpdate != u"NO_ACTION")
        statement += QStringLiteral(" ON UPDATE ") + Action(foreignKey.OnUpdate);
    return statement;
}

QString TableScript::ForeignKeyStatement(const QString& quotedTable, const ForeignKeyInfo& foreignKey)
{
    QString statement = AddForeignKey(quotedTable, foreignKey) + Batch;
    if (foreignKey.IsDisabled)
        statement += NoCheck(quotedTable, foreignKey.Name);
    return statement;
}

std::optional<QString> TableScript::CreateIndex(const QString& quotedTable, const IndexInfo& index)
{
    if (IsUnscriptedIndexType(index.Type))
        return std::nullopt;
    if (index.Type == u"CLUSTERED COLUMNSTORE")
        return QStringLiteral("CREATE CLUSTERED COLUMNSTORE INDEX ") + Quote(index.Name) + QStringLiteral(" ON ")
            + quotedTable;
    if (index.Type == u"NONCLUSTERED COLUMNSTORE")
        return QStringLiteral("CREATE NONCLUSTERED COLUMNSTORE INDEX ") + Quote(index.Name) + QStringLiteral(" ON ")
            + quotedTable + QStringLiteral(" (") + NameList(index.Columns.List()) + u')' + Where(index);

    QString statement = QStringLiteral("CREATE ");
    if (index.IsUnique)
        statement += QStringLiteral("UNIQUE ");
    statement += index.Type + QStringLiteral(" INDEX ") + Quote(index.Name) + QStringLiteral(" ON ") + quotedTable
        + QStringLiteral(" (") + ColumnList(index.KeyColumns()) + u')';
    const QList<IndexColumn> included = index.IncludedColumns();
    if (!included.isEmpty())
        statement += QStringLiteral(" INCLUDE (") + NameList(included) + u')';
    return statement + Where(index);
}

QString TableScript::IndexStatement(const QString& quotedTable, const IndexInfo& index)
{
    if (const std::optional<QString> statement = CreateIndex(quotedTable, index))
        return *statement + Batch;
    return QStringLiteral("-- ") + Detail::InComment(index.Type) + QStringLiteral(" index ")
        + Detail::InComment(Quote(index.Name))
        + QStringLiteral(" is not scripted\n");
}

QString TableScript::ExternalStatement(const QString& quotedTable, const TableInfo& table,
                                       const std::optional<QString>& databaseCollation)
{
    if (!table.External)
        throw Core::ArgumentException(QStringLiteral("Table"), QStringLiteral("The table is not an external table."));
    const ExternalTableInfo& external = *table.External;

    QStringList options{QStringLiteral("DATA_SOURCE = ") + Quote(external.DataSource)};
    if (external.Location)
        options.append(QStringLiteral("LOCATION = ") + Literal(*external.Location));
    if (external.FileFormat)
        options.append(QStringLiteral("FILE_FORMAT = ") + Quote(*external.FileFormat));
    if (external.RemoteSchema)
        options.append(QStringLiteral("SCHEMA_NAME = ") + Literal(*external.RemoteSchema));
    if (external.RemoteObject)
        options.append(QStringLiteral("OBJECT_NAME = ") + Literal(*external.RemoteObject));

    QStringList columns;
    for (const ColumnInfo& column : table.Columns)
        columns.append(ColumnLine(column, databaseCollation));

    return QStringLiteral("-- External table: reject and distribution options, if set, are not scripted\n"
                          "CREATE EXTERNAL TABLE ")
        + quotedTable + QStringLiteral("\n(\n    ") + columns.join(Separator) + QStringLiteral("\n)\nWITH (")
        + options.join(QStringLiteral(", ")) + QStringLiteral(")\nGO\n");
}

QString TableScript::Create(const TableInfo& table, const std::optional<QString>& databaseCollation)
{
    const QString name = QuoteName(table.Schema, table.Name);
    if (table.External)
        return ExternalStatement(name, table, databaseCollation);
    if (table.Kind == TableKind::FileTable)
        return QStringLiteral("-- FileTable: SQL Server makes its columns, keys and indexes; the FILETABLE_DIRECTORY "
                              "and FILETABLE_COLLATE_FILENAME options are not scripted\nCREATE TABLE ")
            + name + QStringLiteral(" AS FILETABLE\nGO\n");

    QString script;
    if (table.IsMemoryOptimized)
        script += QStringLiteral("-- Memory-optimized table: WITH (MEMORY_OPTIMIZED = ON) is not scripted\n");
    if (table.HistoryTable)
        script += QStringLiteral("-- System-versioned table with history in ") + Detail::InComment(*table.HistoryTable)
            + QStringLiteral(": the PERIOD and SYSTEM_VERSIONING options are not scripted\n");

    QStringList body;
    for (const ColumnInfo& column : table.Columns)
        body.append(ColumnLine(column, databaseCollation));
    for (const IndexInfo& index : table.Indexes)
        if (index.IsPrimaryKey || index.IsUniqueConstraint)
            body.append(KeyLine(index));
    for (const CheckConstraintInfo& check : table.CheckConstraints)
        body.append(CheckLine(check));
    for (const EdgeConstraintInfo& edge : table.EdgeConstraints)
        body.append(EdgeLine(edge));

    QString suffix;
    if (table.Kind == TableKind::Node)
        suffix = QStringLiteral("AS NODE");
    else if (table.Kind == TableKind::Edge)
        suffix = QStringLiteral("AS EDGE");

    script += QStringLiteral("CREATE TABLE ") + name;
    if (!body.isEmpty()) {
        script += QStringLiteral("\n(\n    ") + body.join(Separator) + QStringLiteral("\n)");
        if (!suffix.isEmpty())
            script += u'\n' + suffix;
    } else if (!suffix.isEmpty()) {
        script += u' ' + suffix;
    }
    script += Batch;

    for (const CheckConstraintInfo& check : table.CheckConstraints)
        if (check.IsDisabled)
            script += NoCheck(name, check.Name);
    for (const EdgeConstraintInfo& edge : table.EdgeConstraints)
        if (edge.IsDisabled)
            script += NoCheck(name, edge.Name);
    for (const ForeignKeyInfo& foreignKey : table.ForeignKeys)
        script += ForeignKeyStatement(name, foreignKey);
    for (const IndexInfo& index : table.Indexes)
        if (!index.IsPrimaryKey && !index.IsUniqueConstraint)
            script += IndexStatement(name, index);
    return script;
}

} // namespace Tarnwick::Sql::Schema
