#include "sql/schema/TableScript.h"

#include "core/Exception.h"
#include "core/Text.h"
#include "sql/schema/ScriptSupport.h"

#include <QStringList>
#include <algorithm>
#include <array>

namespace Tarnwick::Sql::Schema {

namespace {

const QString Batch = QStringLiteral("\nGO\n");
const QString Separator = QStringLiteral(",\n    ");

// Index types the scripts leave out: every type but the four this class writes whole.
// The others (XML, spatial, hash, JSON, vector, any type a later server adds) need
// options or paths this class does not read.
bool IsUnscriptedIndexType(QStringView type)
{
    return type != u"CLUSTERED" && type != u"NONCLUSTERED" && type != u"CLUSTERED COLUMNSTORE"
        && type != u"NONCLUSTERED COLUMNSTORE";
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

// The scripts of a large database are made of many short pieces; they are appended
// to one growing text rather than built as pieces and joined.

// Appends the text with every unit equal to the escaped character written twice.
void AppendDoubled(QString& out, QStringView text, QChar escaped)
{
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(escaped); at >= 0; at = text.indexOf(escaped, from)) {
        out.append(text.mid(from, at + 1 - from));
        out.append(escaped);
        from = at + 1;
    }
    out.append(text.mid(from));
}

QString Doubled(QStringView text, QChar escaped)
{
    QString doubled;
    doubled.reserve(text.size() + 2);
    AppendDoubled(doubled, text, escaped);
    return doubled;
}

void AppendQuoted(QString& out, QStringView name)
{
    out.append(u'[');
    AppendDoubled(out, name, u']');
    out.append(u']');
}

void AppendQuotedColumn(QString& out, QStringView name)
{
    if (IsGraphPseudoColumn(name))
        out.append(name);
    else
        AppendQuoted(out, name);
}

void AppendQuotedName(QString& out, QStringView schema, QStringView name)
{
    AppendQuoted(out, schema);
    out.append(u'.');
    AppendQuoted(out, name);
}

void AppendQuotedList(QString& out, const Core::SharedList<QString>& names)
{
    bool first = true;
    for (const QString& name : names) {
        if (!first)
            out.append(u", ");
        first = false;
        AppendQuoted(out, name);
    }
}

// Index columns, the key columns (with their sort order) or the included ones
// (without), in index order.
void AppendIndexColumns(QString& out, const IndexInfo& index, bool included)
{
    bool first = true;
    for (const IndexColumn& column : index.Columns) {
        if (column.IsIncluded != included)
            continue;
        if (!first)
            out.append(u", ");
        first = false;
        AppendQuotedColumn(out, column.Name);
        if (!included && column.IsDescending)
            out.append(u" DESC");
    }
}

// Index column names, with their sort order or without.
void AppendColumnNames(QString& out, const QList<IndexColumn>& columns, bool withOrder)
{
    bool first = true;
    for (const IndexColumn& column : columns) {
        if (!first)
            out.append(u", ");
        first = false;
        AppendQuotedColumn(out, column.Name);
        if (withOrder && column.IsDescending)
            out.append(u" DESC");
    }
}

QString NameList(const QList<IndexColumn>& columns)
{
    QString names;
    AppendColumnNames(names, columns, false);
    return names;
}

void AppendColumnLine(QString& line, const ColumnInfo& column, const std::optional<QString>& databaseCollation)
{
    AppendQuoted(line, column.Name);
    if (column.Computed) {
        line += u" AS ";
        line += *column.Computed;
        if (column.IsPersisted) {
            line += u" PERSISTED";
            if (!column.Nullable)
                line += u" NOT NULL";
        }
        return;
    }

    line += u' ';
    line += column.Type;
    if (column.Collation
        && (!databaseCollation || !Core::OrdinalIgnoreCase::Equals(*column.Collation, *databaseCollation))) {
        line += u" COLLATE ";
        line += *column.Collation;
    }
    if (column.IsSparse)
        line += u" SPARSE";
    if (column.MaskingFunction) {
        line += u" MASKED WITH (FUNCTION = '";
        AppendDoubled(line, *column.MaskingFunction, u'\'');
        line += u"')";
    }
    if (column.Encryption) {
        // The algorithm sits inside a quoted literal: its quotes are doubled like the
        // masking function's, which leaves every real algorithm name as it is.
        line += u" ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = ";
        AppendQuoted(line, column.Encryption->KeyName);
        line += u", ENCRYPTION_TYPE = ";
        line += column.Encryption->Type;
        line += u", ALGORITHM = '";
        AppendDoubled(line, column.Encryption->Algorithm, u'\'');
        line += u"')";
    }
    if (column.IsIdentity) {
        line += u" IDENTITY(";
        line += column.IdentitySeed ? QStringView(*column.IdentitySeed) : QStringView(u"1");
        line += u", ";
        line += column.IdentityIncrement ? QStringView(*column.IdentityIncrement) : QStringView(u"1");
        line += u')';
    }
    if (column.IsRowGuid)
        line += u" ROWGUIDCOL";
    line += column.Nullable ? QStringView(u" NULL") : QStringView(u" NOT NULL");
    if (column.Default) {
        if (column.DefaultName) {
            line += u" CONSTRAINT ";
            AppendQuoted(line, *column.DefaultName);
        }
        line += u" DEFAULT ";
        line += *column.Default;
    }
}

bool IsRowstore(const IndexInfo& index)
{
    return index.Type == u"CLUSTERED" || index.Type == u"NONCLUSTERED";
}

// The DATA_COMPRESSION options: one for the whole index when every partition is alike,
// else one per compression with the partitions it is for; none for the type's default.
QStringList CompressionOptions(const IndexInfo& index)
{
    QStringList options;
    if (index.Compression.isEmpty())
        return options;
    const QString fallback = IsRowstore(index) ? QStringLiteral("NONE") : QStringLiteral("COLUMNSTORE");
    const QList<QString>& words = index.Compression.List();
    if (std::all_of(words.cbegin(), words.cend(), [&](const QString& w) { return w == words.front(); })) {
        if (words.front() != fallback)
            options.append(QStringLiteral("DATA_COMPRESSION = ") + words.front());
        return options;
    }
    QStringList seen;
    for (const QString& word : words) {
        if (word == fallback || seen.contains(word))
            continue;
        seen.append(word);
        QStringList partitions;
        for (qsizetype i = 0; i < words.size(); ++i)
            if (words[i] == word)
                partitions.append(QString::number(i + 1));
        options.append(QStringLiteral("DATA_COMPRESSION = ") + word + QStringLiteral(" ON PARTITIONS (")
                       + partitions.join(QStringLiteral(", ")) + u')');
    }
    return options;
}

void AppendIndexStorage(QString& out, const IndexInfo& index)
{
    QStringList options;
    // A columnstore index reads no locks and no fill factor; only its compression.
    if (IsRowstore(index)) {
        if (index.IsPadded)
            options.append(QStringLiteral("PAD_INDEX = ON"));
        if (index.FillFactor > 0)
            options.append(QStringLiteral("FILLFACTOR = ") + QString::number(index.FillFactor));
        if (index.IgnoreDupKey)
            options.append(QStringLiteral("IGNORE_DUP_KEY = ON"));
        if (!index.AllowRowLocks)
            options.append(QStringLiteral("ALLOW_ROW_LOCKS = OFF"));
        if (!index.AllowPageLocks)
            options.append(QStringLiteral("ALLOW_PAGE_LOCKS = OFF"));
    }
    options.append(CompressionOptions(index));
    if (!options.isEmpty()) {
        out += u" WITH (";
        out += options.join(QStringLiteral(", "));
        out += u')';
    }
    if (index.DataSpace) {
        out += u" ON ";
        AppendQuoted(out, *index.DataSpace);
        if (index.PartitionColumn) {
            out += u'(';
            AppendQuoted(out, *index.PartitionColumn);
            out += u')';
        }
    }
}

void AppendKeyLine(QString& line, const IndexInfo& index)
{
    line += u"CONSTRAINT ";
    AppendQuoted(line, index.Name);
    line += index.IsPrimaryKey ? QStringView(u" PRIMARY KEY ") : QStringView(u" UNIQUE ");
    line += index.IsClustered() ? QStringView(u"CLUSTERED") : QStringView(u"NONCLUSTERED");
    line += u" (";
    AppendIndexColumns(line, index, false);
    line += u')';
    AppendIndexStorage(line, index);
}

void AppendAddForeignKey(QString& statement, const QString& quotedTable, const ForeignKeyInfo& foreignKey)
{
    statement += u"ALTER TABLE ";
    statement += quotedTable;
    statement += u" ADD CONSTRAINT ";
    AppendQuoted(statement, foreignKey.Name);
    statement += u" FOREIGN KEY (";
    AppendQuotedList(statement, foreignKey.Columns);
    statement += u") REFERENCES ";
    AppendQuotedName(statement, foreignKey.ReferencedSchema, foreignKey.ReferencedTable);
    statement += u" (";
    AppendQuotedList(statement, foreignKey.ReferencedColumns);
    statement += u')';
    if (foreignKey.OnDelete != u"NO_ACTION") {
        statement += u" ON DELETE ";
        statement += Action(foreignKey.OnDelete);
    }
    if (foreignKey.OnUpdate != u"NO_ACTION") {
        statement += u" ON UPDATE ";
        statement += Action(foreignKey.OnUpdate);
    }
}

QString NoCheck(const QString& quotedTable, const QString& constraintName)
{
    return QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" NOCHECK CONSTRAINT ")
        + TableScript::Quote(constraintName) + Batch;
}

// A check that is on without having checked the rows there were: turned off and on
// again without WITH CHECK, it stays untrusted, as it was.
QString Untrusted(const QString& quotedTable, const QString& constraintName)
{
    return NoCheck(quotedTable, constraintName) + QStringLiteral("ALTER TABLE ") + quotedTable
        + QStringLiteral(" CHECK CONSTRAINT ") + TableScript::Quote(constraintName) + Batch;
}

// The index's batch without disabling it, or a comment line for an index not scripted.
QString IndexBatch(const QString& quotedTable, const IndexInfo& index)
{
    if (std::optional<QString> statement = TableScript::CreateIndex(quotedTable, index)) {
        *statement += Batch;
        return std::move(*statement);
    }
    return QStringLiteral("-- ") + Detail::InComment(index.Type) + QStringLiteral(" index ")
        + Detail::InComment(TableScript::Quote(index.Name)) + QStringLiteral(" is not scripted\n");
}

} // namespace

QString TableScript::Quote(QStringView name)
{
    QString quoted;
    quoted.reserve(name.size() + 2);
    AppendQuoted(quoted, name);
    return quoted;
}

QString TableScript::QuoteName(QStringView schema, QStringView name)
{
    QString quoted;
    quoted.reserve(schema.size() + name.size() + 5);
    AppendQuotedName(quoted, schema, name);
    return quoted;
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
    QString list;
    AppendColumnNames(list, columns, true);
    return list;
}

QString TableScript::Where(const IndexInfo& index)
{
    return index.Filter ? QStringLiteral(" WHERE ") + *index.Filter : QString();
}

QString TableScript::ColumnLine(const ColumnInfo& column, const std::optional<QString>& databaseCollation)
{
    QString line;
    AppendColumnLine(line, column, databaseCollation);
    return line;
}

QString TableScript::KeyLine(const IndexInfo& index)
{
    QString line;
    AppendKeyLine(line, index);
    return line;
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
    QString statement;
    AppendAddForeignKey(statement, quotedTable, foreignKey);
    return statement;
}

QString TableScript::ForeignKeyStatement(const QString& quotedTable, const ForeignKeyInfo& foreignKey)
{
    QString statement;
    AppendAddForeignKey(statement, quotedTable, foreignKey);
    statement += Batch;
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
            + quotedTable + IndexStorage(index);
    if (index.Type == u"NONCLUSTERED COLUMNSTORE")
        return QStringLiteral("CREATE NONCLUSTERED COLUMNSTORE INDEX ") + Quote(index.Name) + QStringLiteral(" ON ")
            + quotedTable + QStringLiteral(" (") + NameList(index.Columns.List()) + u')' + Where(index)
            + IndexStorage(index);

    QString statement = QStringLiteral("CREATE ");
    if (index.IsUnique)
        statement += u"UNIQUE ";
    statement += index.Type;
    statement += u" INDEX ";
    AppendQuoted(statement, index.Name);
    statement += u" ON ";
    statement += quotedTable;
    statement += u" (";
    AppendIndexColumns(statement, index, false);
    statement += u')';
    if (std::any_of(index.Columns.begin(), index.Columns.end(), [](const IndexColumn& c) { return c.IsIncluded; })) {
        statement += u" INCLUDE (";
        AppendIndexColumns(statement, index, true);
        statement += u')';
    }
    if (index.Filter) {
        statement += u" WHERE ";
        statement += *index.Filter;
    }
    AppendIndexStorage(statement, index);
    return statement;
}

QString TableScript::IndexStatement(const QString& quotedTable, const IndexInfo& index)
{
    QString statement = IndexBatch(quotedTable, index);
    if (index.IsDisabled && !IsUnscriptedIndexType(index.Type))
        statement += DisableIndex(quotedTable, index) + Batch;
    return statement;
}

QString TableScript::IndexStorage(const IndexInfo& index)
{
    QString storage;
    AppendIndexStorage(storage, index);
    return storage;
}

QString TableScript::DisableIndex(const QString& quotedTable, const IndexInfo& index)
{
    return QStringLiteral("ALTER INDEX ") + Quote(index.Name) + QStringLiteral(" ON ") + quotedTable
        + QStringLiteral(" DISABLE");
}

QString TableScript::CreateStatistics(const QString& quotedTable, const StatisticsInfo& statistics)
{
    QString statement = QStringLiteral("CREATE STATISTICS ") + Quote(statistics.Name) + QStringLiteral(" ON ")
        + quotedTable + QStringLiteral(" (");
    AppendQuotedList(statement, statistics.Columns);
    statement += u')';
    if (statistics.Filter)
        statement += QStringLiteral(" WHERE ") + *statistics.Filter;
    if (statistics.NoRecompute)
        statement += QStringLiteral(" WITH NORECOMPUTE");
    return statement;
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
    if (table.LedgerType)
        script += QStringLiteral("-- Ledger table (") + Detail::InComment(*table.LedgerType)
            + QStringLiteral("): the LEDGER option, the ledger view and the ledger's own columns are not scripted\n");
    if (!table.DroppedLedgerColumns.isEmpty()) {
        QString names;
        AppendQuotedList(names, table.DroppedLedgerColumns);
        script += QStringLiteral("-- Dropped ledger columns, which SQL Server keeps for the ledger, are not scripted: ")
            + Detail::InComment(names) + u'\n';
    }

    // A new table is made where the database puts new tables, not partitioned: an index
    // that lives with it keeps one compression for all its partitions, but not one per
    // partition, which only a partitioned index has.
    QList<IndexInfo> indexes = table.Indexes.List();
    for (IndexInfo& index : indexes) {
        const QList<QString>& words = index.Compression.List();
        const bool mixed = std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return w != words.front(); });
        if (!mixed || index.DataSpace)
            continue;
        script += QStringLiteral("-- The compression of each partition of ") + Detail::InComment(Quote(index.Name))
            + QStringLiteral(" is not scripted, since the table's partitioning is not\n");
        index.Compression = {};
    }

    QStringView suffix;
    if (table.Kind == TableKind::Node)
        suffix = u"AS NODE";
    else if (table.Kind == TableKind::Edge)
        suffix = u"AS EDGE";

    script.reserve(script.size() + 256 + 64 * table.Columns.size());
    script += u"CREATE TABLE ";
    script += name;
    // The body's lines: "(" and each line on its own line, separated by commas.
    bool bodyOpen = false;
    const auto nextLine = [&script, &bodyOpen] {
        script += bodyOpen ? QStringView(Separator) : QStringView(u"\n(\n    ");
        bodyOpen = true;
    };
    for (const ColumnInfo& column : table.Columns) {
        nextLine();
        AppendColumnLine(script, column, databaseCollation);
    }
    for (const IndexInfo& index : indexes)
        if (index.IsPrimaryKey || index.IsUniqueConstraint) {
            nextLine();
            AppendKeyLine(script, index);
        }
    for (const CheckConstraintInfo& check : table.CheckConstraints) {
        nextLine();
        script += CheckLine(check);
    }
    for (const EdgeConstraintInfo& edge : table.EdgeConstraints) {
        nextLine();
        script += EdgeLine(edge);
    }
    if (bodyOpen) {
        script += u"\n)";
        if (!suffix.isEmpty()) {
            script += u'\n';
            script += suffix;
        }
    } else if (!suffix.isEmpty()) {
        script += u' ';
        script += suffix;
    }
    script += Batch;

    for (const CheckConstraintInfo& check : table.CheckConstraints) {
        if (check.IsDisabled)
            script += NoCheck(name, check.Name);
        else if (check.IsNotTrusted)
            script += Untrusted(name, check.Name);
    }
    for (const EdgeConstraintInfo& edge : table.EdgeConstraints)
        if (edge.IsDisabled)
            script += NoCheck(name, edge.Name);
    for (const ForeignKeyInfo& foreignKey : table.ForeignKeys) {
        AppendAddForeignKey(script, name, foreignKey);
        script += Batch;
        if (foreignKey.IsDisabled)
            script += NoCheck(name, foreignKey.Name);
    }
    for (const IndexInfo& index : indexes)
        if (!index.IsPrimaryKey && !index.IsUniqueConstraint)
            script += IndexBatch(name, index);
    for (const StatisticsInfo& statistics : table.Statistics)
        script += CreateStatistics(name, statistics) + Batch;
    // Disabled last, the clustered index after the others: a table whose clustered
    // index is disabled takes no more indexes or statistics.
    for (const bool clustered : {false, true})
        for (const IndexInfo& index : table.Indexes)
            if (index.IsDisabled && index.IsClustered() == clustered && !IsUnscriptedIndexType(index.Type))
                script += DisableIndex(name, index) + Batch;
    return script;
}

} // namespace Tarnwick::Sql::Schema
