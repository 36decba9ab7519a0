// The two texts the catalogue reader sends. Columns are read by position, so the column
// order of every select is part of the reader's contract; so are the filters (which
// objects exist for the system at all) and the orderings (the order of every list in the
// model).

#include "sql/schema/SchemaReader.h"

#include <QList>
#include <utility>

namespace Tarnwick::Sql::Schema {

namespace {

// What a column or view that only some servers have is read as: graph tables came with
// SQL Server 2017, ledger tables with 2022, vector columns with 2025, and Azure SQL
// Database has no external file formats. The test is the catalogue's own, so any server
// that has the column is read in full, whatever version it reports.
const QString HasGraphTables = QStringLiteral("COL_LENGTH(N'sys.tables', N'is_node') IS NOT NULL");
const QString HasGraphColumns = QStringLiteral("COL_LENGTH(N'sys.columns', N'graph_type') IS NOT NULL");
const QString HasLedgerTables = QStringLiteral("COL_LENGTH(N'sys.tables', N'ledger_type') IS NOT NULL");
const QString HasLedgerViews = QStringLiteral("COL_LENGTH(N'sys.views', N'ledger_view_type') IS NOT NULL");
const QString HasVectorColumns = QStringLiteral("COL_LENGTH(N'sys.columns', N'vector_dimensions') IS NOT NULL");
const QString HasFileFormats = QStringLiteral("OBJECT_ID(N'sys.external_file_formats') IS NOT NULL");
// SQL Server 2025 and Azure: the base type of a vector (float16 besides float32), vector
// indexes and JSON indexes. SQL Server 2022 and Azure: a ledger table's dropped columns.
const QString HasVectorBaseTypes = QStringLiteral("COL_LENGTH(N'sys.columns', N'vector_base_type') IS NOT NULL");
const QString HasVectorIndexes = QStringLiteral("OBJECT_ID(N'sys.vector_indexes') IS NOT NULL");
const QString HasJsonIndexes = QStringLiteral("OBJECT_ID(N'sys.json_index_paths') IS NOT NULL");
const QString HasDroppedLedgerColumns =
    QStringLiteral("COL_LENGTH(N'sys.columns', N'is_dropped_ledger_column') IS NOT NULL");

QString Both(const QString& a, const QString& b)
{
    return a + QStringLiteral(" AND ") + b;
}

// What each {slot} of a select reads in one form of it.
using Fills = QList<std::pair<QString, QString>>;

const Fills Graph = {{QStringLiteral("graph"), QStringLiteral("t.is_node, t.is_edge")}};
const Fills NoGraph = {{QStringLiteral("graph"), QStringLiteral("CAST(0 AS bit), CAST(0 AS bit)")}};
const Fills Format = {{QStringLiteral("format"), QStringLiteral("eff.name")},
                      {QStringLiteral("formats"),
                       QStringLiteral("\nLEFT JOIN sys.external_file_formats eff ON eff.file_format_id = et.file_format_id")}};
const Fills NoFormat = {{QStringLiteral("format"), QStringLiteral("CAST(NULL AS nvarchar(128))")},
                        {QStringLiteral("formats"), QString()}};
const Fills Ledger = {{QStringLiteral("ledger"), QStringLiteral("t.ledger_type_desc, t.is_dropped_ledger_table")}};
const Fills NoLedger = {{QStringLiteral("ledger"), QStringLiteral("CAST(NULL AS nvarchar(60)), CAST(0 AS bit)")}};
const Fills Dimensions = {{QStringLiteral("dimensions"), QStringLiteral("CAST(c.vector_dimensions AS int)")}};
const Fills NoDimensions = {{QStringLiteral("dimensions"), QStringLiteral("CAST(NULL AS int)")}};
const Fills BaseTypes = {{QStringLiteral("basetype"), QStringLiteral("CAST(c.vector_base_type AS int)")}};
const Fills NoBaseTypes = {{QStringLiteral("basetype"), QStringLiteral("CAST(NULL AS int)")}};
const Fills Dropped = {{QStringLiteral("dropped"), QStringLiteral("CAST(ISNULL(c.is_dropped_ledger_column, 0) AS bit)")}};
const Fills NoneDropped = {{QStringLiteral("dropped"), QStringLiteral("CAST(0 AS bit)")}};
const Fills GraphColumnsLeftOut = {{QStringLiteral("graph"), QStringLiteral(" AND c.graph_type IS NULL")}};
const QString GraphIndexesLeftOut = QStringLiteral(
    "\n    AND NOT ((t.is_node = 1 OR t.is_edge = 1) AND i.name LIKE N'GRAPH[_]UNIQUE[_]INDEX[_]%')");
const QString NoVectorIndex = QStringLiteral("CAST(NULL AS nvarchar(60)), CAST(NULL AS nvarchar(60))");
const Fills NoGraphFilter = {{QStringLiteral("graph"), QString()}};

// One form of a guarded select: the condition the server must meet (none for the last
// form) and what its slots read.
struct Tier {
    QString Condition;
    Fills Slots;
};

// A select that names columns some servers lack, in a form every server compiles: the
// first form whose condition the server meets runs through sys.sp_executesql, so its
// text is compiled only where it can be; the last form, which names nothing a
// supported server lacks, runs as it stands. Every form gives the same columns, so the
// reader reads one shape whatever the server.
QString Guarded(const QString& select, const QList<Tier>& tiers)
{
    QString text;
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        QString filled = select;
        for (const auto& [slot, fill] : tiers[i].Slots)
            filled.replace(QStringLiteral("{") + slot + u'}', fill);
        if (i + 1 == tiers.size()) {
            text += QStringLiteral("ELSE\n    ") + filled + QStringLiteral(";\n");
            break;
        }
        text += (i == 0 ? QStringLiteral("IF ") : QStringLiteral("ELSE IF ")) + tiers[i].Condition
            + QStringLiteral("\n    EXEC sys.sp_executesql N'") + filled.replace(u'\'', QStringLiteral("''"))
            + QStringLiteral("';\n");
    }
    return text;
}

} // namespace

#define TARNWICK_NOT_MARKED(id)                                                                                     \
    "NOT EXISTS (SELECT 1 FROM sys.extended_properties x WHERE x.class = 1 AND x.major_id = " id                    \
    " AND x.minor_id = 0 AND x.name = N'microsoft_database_tools_support')"

const QString SchemaReader::ServerQuery = QStringLiteral(
    // S1: the server.
    "SELECT CAST(SERVERPROPERTY('ServerName') AS nvarchar(256)),\n"
    "    CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)),\n"
    "    CAST(SERVERPROPERTY('ProductLevel') AS nvarchar(128)),\n"
    "    CAST(SERVERPROPERTY('ProductUpdateLevel') AS nvarchar(128)),\n"
    "    CAST(SERVERPROPERTY('Edition') AS nvarchar(128)),\n"
    "    CAST(SERVERPROPERTY('EngineEdition') AS int),\n"
    "    CAST(SERVERPROPERTY('Collation') AS nvarchar(128));\n"
    // S2: the server settings; Azure SQL Database has no sys.configurations to speak of.
    "IF CAST(SERVERPROPERTY('EngineEdition') AS int) = 5\n"
    "    SELECT CAST(NULL AS nvarchar(128)), CAST(NULL AS nvarchar(100)) WHERE 1 = 0;\n"
    "ELSE\n"
    "    EXEC sys.sp_executesql N'SELECT name, CONVERT(nvarchar(100), value_in_use) FROM sys.configurations "
    "WHERE name IN (N''max server memory (MB)'', N''min server memory (MB)'', N''max degree of parallelism'', "
    "N''cost threshold for parallelism'', N''optimize for ad hoc workloads'', N''backup compression default'', "
    "N''clr enabled'', N''clr strict security'', N''contained database authentication'', "
    "N''cross db ownership chaining'', N''remote admin connections'', N''xp_cmdshell'', N''Database Mail XPs'', "
    "N''Ad Hoc Distributed Queries'') ORDER BY name';\n");

const QString SchemaReader::CatalogQuery = QStringLiteral(
    // 1: the database.
    "SELECT DB_NAME(), d.collation_name, d.compatibility_level, d.recovery_model_desc, d.create_date,\n"
    "    CAST(DATABASEPROPERTYEX(DB_NAME(), 'Edition') AS nvarchar(128)),\n"
    "    CAST(DATABASEPROPERTYEX(DB_NAME(), 'ServiceObjective') AS nvarchar(128)),\n"
    "    d.is_auto_close_on, d.is_auto_shrink_on, d.is_auto_create_stats_on, d.is_auto_update_stats_on,\n"
    "    d.is_auto_update_stats_async_on, d.is_read_committed_snapshot_on, d.snapshot_isolation_state_desc,\n"
    "    d.page_verify_option_desc, d.is_ansi_nulls_on, d.is_ansi_padding_on, d.is_ansi_warnings_on,\n"
    "    d.is_arithabort_on, d.is_quoted_identifier_on, d.is_concat_null_yields_null_on,\n"
    "    d.is_numeric_roundabort_on, d.is_recursive_triggers_on, d.is_parameterization_forced, d.is_read_only,\n"
    "    d.user_access_desc, d.containment_desc, d.delayed_durability_desc, d.is_query_store_on, d.is_encrypted,\n"
    "    d.target_recovery_time_in_seconds, d.is_trustworthy_on, d.is_db_chaining_on, d.is_broker_enabled\n"
    "FROM sys.databases d\n"
    "WHERE d.database_id = DB_ID();\n"
    // 2: the files.
    "SELECT f.name, f.type_desc, fg.name, CAST(f.size AS bigint), CAST(f.max_size AS bigint),\n"
    "    CAST(f.growth AS bigint), f.is_percent_growth\n"
    "FROM sys.database_files f\n"
    "LEFT JOIN sys.filegroups fg ON fg.data_space_id = f.data_space_id\n"
    "ORDER BY f.file_id;\n"
    // 3: dbo and the user schemas.
    "SELECT s.schema_id, s.name, p.name\n"
    "FROM sys.schemas s\n"
    "JOIN sys.database_principals p ON p.principal_id = s.principal_id\n"
    "WHERE s.schema_id = 1 OR s.schema_id BETWEEN 5 AND 16383\n"
    "ORDER BY s.name;\n")
    // 4: the tables, with what makes a table a ledger table (ledger history tables and
    // dropped ledger tables are left out by the reader); only a system-versioned table
    // names a history table.
    + Guarded(QStringLiteral(
                  "SELECT t.object_id, SCHEMA_NAME(t.schema_id), t.name, t.create_date, t.modify_date, ds.name,\n"
                  "    t.is_memory_optimized, t.temporal_type_desc,\n"
                  "    CASE WHEN t.temporal_type = 2\n"
                  "        THEN OBJECT_SCHEMA_NAME(t.history_table_id) + N'.' + OBJECT_NAME(t.history_table_id) END,\n"
                  "    {graph}, t.is_external, t.is_filetable,\n"
                  "    eds.name, et.location, {format}, et.remote_schema_name, et.remote_object_name,\n"
                  "    {ledger}\n"
                  "FROM sys.tables t\n"
                  "LEFT JOIN sys.indexes i ON i.object_id = t.object_id AND i.index_id < 2\n"
                  "LEFT JOIN sys.data_spaces ds ON ds.data_space_id = i.data_space_id\n"
                  "LEFT JOIN sys.external_tables et ON et.object_id = t.object_id\n"
                  "LEFT JOIN sys.external_data_sources eds ON eds.data_source_id = et.data_source_id{formats}\n"
                  "WHERE t.is_ms_shipped = 0\n"
                  "    AND " TARNWICK_NOT_MARKED("t.object_id") "\n"
                  "ORDER BY 2, 3"),
              {{HasLedgerTables + QStringLiteral(" AND ") + HasFileFormats, Graph + Format + Ledger},
               {HasLedgerTables, Graph + NoFormat + Ledger},
               {HasGraphTables + QStringLiteral(" AND ") + HasFileFormats, Graph + Format + NoLedger},
               {HasFileFormats, NoGraph + Format + NoLedger},
               {{}, NoGraph + NoFormat + NoLedger}})
    // 5: the table columns, without the graph tables' internal ones.
    + Guarded(QStringLiteral(
                  "SELECT c.object_id, c.column_id, c.name, ty.name, SCHEMA_NAME(ty.schema_id), ty.is_user_defined,\n"
                  "    c.max_length, c.precision, c.scale, c.is_nullable, c.is_identity,\n"
                  "    CONVERT(nvarchar(40), ic.seed_value), CONVERT(nvarchar(40), ic.increment_value),\n"
                  "    cc.definition, CAST(ISNULL(cc.is_persisted, 0) AS bit), dc.name, dc.definition, c.collation_name,\n"
                  "    c.is_rowguidcol, c.is_sparse, mc.masking_function, c.encryption_type_desc,\n"
                  "    c.encryption_algorithm_name, cek.name,\n"
                  "    CASE WHEN ty.is_user_defined = 1 AND ty.is_assembly_type = 0 THEN TYPE_NAME(ty.system_type_id) END,\n"
                  "    CASE WHEN c.generated_always_type <> 0 THEN c.generated_always_type_desc END, {dimensions},\n"
                  "    dc.object_id, {basetype}, {dropped}\n"
                  "FROM sys.columns c\n"
                  "JOIN sys.tables t ON t.object_id = c.object_id\n"
                  "JOIN sys.types ty ON ty.user_type_id = c.user_type_id\n"
                  "LEFT JOIN sys.identity_columns ic ON ic.object_id = c.object_id AND ic.column_id = c.column_id\n"
                  "LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id\n"
                  "LEFT JOIN sys.masked_columns mc ON mc.object_id = c.object_id AND mc.column_id = c.column_id\n"
                  "LEFT JOIN sys.default_constraints dc ON dc.object_id = c.default_object_id\n"
                  "LEFT JOIN sys.column_encryption_keys cek ON cek.column_encryption_key_id = c.column_encryption_key_id\n"
                  "WHERE t.is_ms_shipped = 0{graph}\n"
                  "ORDER BY c.object_id, c.column_id"),
              {{Both(Both(HasVectorBaseTypes, HasVectorColumns), Both(HasDroppedLedgerColumns, HasGraphColumns)),
                Dimensions + BaseTypes + Dropped + GraphColumnsLeftOut},
               {Both(HasVectorColumns, Both(HasDroppedLedgerColumns, HasGraphColumns)),
                Dimensions + NoBaseTypes + Dropped + GraphColumnsLeftOut},
               {Both(HasDroppedLedgerColumns, HasGraphColumns), NoDimensions + NoBaseTypes + Dropped + GraphColumnsLeftOut},
               {HasGraphColumns, NoDimensions + NoBaseTypes + NoneDropped + GraphColumnsLeftOut},
               {{}, NoDimensions + NoBaseTypes + NoneDropped + NoGraphFilter}})
    // 6: the indexes, primary key first, with how each is stored, the key constraint
    // that owns it and a vector index's metric; no heaps, no hypothetical indexes (the
    // tuning advisor's, which hold statistics only), no graph tables' internal indexes.
    + Guarded(QStringLiteral(
                  "SELECT i.object_id, i.index_id, i.name, i.type_desc, i.is_unique, i.is_primary_key,\n"
                  "    i.is_unique_constraint, i.is_disabled, i.filter_definition,\n"
                  "    i.fill_factor, i.is_padded, i.ignore_dup_key, i.allow_row_locks, i.allow_page_locks, ds.name,\n"
                  "    kc.object_id, {vector}\n"
                  "FROM sys.indexes i\n"
                  "JOIN sys.tables t ON t.object_id = i.object_id\n"
                  "LEFT JOIN sys.data_spaces ds ON ds.data_space_id = i.data_space_id\n"
                  "LEFT JOIN sys.key_constraints kc ON kc.parent_object_id = i.object_id AND kc.unique_index_id = i.index_id"
                  "{vectors}\n"
                  "WHERE t.is_ms_shipped = 0 AND i.type > 0 AND i.is_hypothetical = 0{graph}\n"
                  "ORDER BY i.object_id, i.is_primary_key DESC, i.name"),
              {{Both(HasVectorIndexes, HasGraphTables),
                {{QStringLiteral("vector"),
                  QStringLiteral("CAST(vi.vector_index_type AS nvarchar(60)), CAST(vi.distance_metric AS nvarchar(60))")},
                 {QStringLiteral("vectors"),
                  QStringLiteral("\nLEFT JOIN sys.vector_indexes vi ON vi.object_id = i.object_id AND vi.index_id = i.index_id")},
                 {QStringLiteral("graph"), GraphIndexesLeftOut}}},
               {HasGraphTables,
                {{QStringLiteral("vector"), NoVectorIndex},
                 {QStringLiteral("vectors"), QString()},
                 {QStringLiteral("graph"), GraphIndexesLeftOut}}},
               {{},
                Fills{{QStringLiteral("vector"), NoVectorIndex}, {QStringLiteral("vectors"), QString()}} + NoGraphFilter}})
    // 7: the index columns, key columns in key order, then the included ones; the key and
    // partition ordinals tell the partitioning column SQL Server adds on its own.
    + Guarded(QStringLiteral(
                  "SELECT ic.object_id, ic.index_id, {name},\n"
                  "    ic.is_descending_key, ic.is_included_column, ic.key_ordinal, ic.partition_ordinal\n"
                  "FROM sys.index_columns ic\n"
                  "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id\n"
                  "JOIN sys.tables t ON t.object_id = ic.object_id\n"
                  "WHERE t.is_ms_shipped = 0{graph}\n"
                  "ORDER BY ic.object_id, ic.index_id, ic.is_included_column,\n"
                  "    CASE WHEN ic.key_ordinal = 0 THEN ic.index_column_id ELSE ic.key_ordinal END"),
              {{HasGraphColumns,
                {{QStringLiteral("name"),
                  QStringLiteral("CASE c.graph_type WHEN 1 THEN CASE t.is_edge WHEN 1 THEN N'$edge_id' ELSE "
                                 "N'$node_id' END\n        WHEN 3 THEN N'$from_id' WHEN 6 THEN N'$to_id' ELSE "
                                 "c.name END")},
                 {QStringLiteral("graph"), QStringLiteral(" AND (c.graph_type IS NULL OR c.graph_type IN (1, 3, 6))")}}},
               {{}, Fills{{QStringLiteral("name"), QStringLiteral("c.name")}} + NoGraphFilter}})
    + QStringLiteral(
    // 8: the foreign keys.
    "SELECT fk.object_id, fk.parent_object_id, fk.name, OBJECT_SCHEMA_NAME(fk.referenced_object_id),\n"
    "    OBJECT_NAME(fk.referenced_object_id), fk.delete_referential_action_desc,\n"
    "    fk.update_referential_action_desc, fk.is_disabled, fk.is_not_trusted\n"
    "FROM sys.foreign_keys fk\n"
    "JOIN sys.tables t ON t.object_id = fk.parent_object_id\n"
    "WHERE t.is_ms_shipped = 0\n"
    "ORDER BY fk.parent_object_id, fk.name;\n"
    // 9: the foreign-key columns.
    "SELECT fkc.constraint_object_id, pc.name, rc.name\n"
    "FROM sys.foreign_key_columns fkc\n"
    "JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id\n"
    "JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id\n"
    "ORDER BY fkc.constraint_object_id, fkc.constraint_column_id;\n"
    // 10: the check constraints.
    "SELECT cc.parent_object_id, cc.name, COL_NAME(cc.parent_object_id, cc.parent_column_id), cc.definition,\n"
    "    cc.is_disabled, cc.is_not_trusted, cc.object_id\n"
    "FROM sys.check_constraints cc\n"
    "JOIN sys.tables t ON t.object_id = cc.parent_object_id\n"
    "WHERE t.is_ms_shipped = 0\n"
    "ORDER BY cc.parent_object_id, cc.name;\n"
    // 11: the edge constraints, one row per clause; older servers have none.
    "IF OBJECT_ID(N'sys.edge_constraints') IS NOT NULL\n"
    "    EXEC sys.sp_executesql N'SELECT ec.parent_object_id, ec.object_id, ec.name, "
    "ec.delete_referential_action_desc, ec.is_disabled, OBJECT_SCHEMA_NAME(cl.from_object_id), "
    "OBJECT_NAME(cl.from_object_id), OBJECT_SCHEMA_NAME(cl.to_object_id), OBJECT_NAME(cl.to_object_id) "
    "FROM sys.edge_constraints ec JOIN sys.edge_constraint_clauses cl ON cl.object_id = ec.object_id "
    "JOIN sys.tables t ON t.object_id = ec.parent_object_id WHERE t.is_ms_shipped = 0 "
    "ORDER BY ec.parent_object_id, ec.name, cl.clause_number';\n"
    "ELSE\n"
    "    SELECT 0, 0, N'', N'', CAST(0 AS bit), N'', N'', N'', N'' WHERE 1 = 0;\n")
    // 12: the views and routines; the views SQL Server keeps for ledger tables are left
    // out by the reader.
    + Guarded(QStringLiteral(
                  "SELECT o.object_id, SCHEMA_NAME(o.schema_id), o.name, o.type_desc, o.create_date, o.modify_date,\n"
                  "    m.definition, CAST(ISNULL(m.is_schema_bound, 0) AS bit), CAST(ISNULL(m.uses_ansi_nulls, 0) AS bit),\n"
                  "    CAST(ISNULL(m.uses_quoted_identifier, 0) AS bit),\n"
                  "    CASE m.execute_as_principal_id WHEN -2 THEN N'OWNER' ELSE USER_NAME(m.execute_as_principal_id) END,\n"
                  "    {ledger}\n"
                  "FROM sys.objects o\n"
                  "LEFT JOIN sys.sql_modules m ON m.object_id = o.object_id{views}\n"
                  "WHERE o.type IN ('V', 'P', 'PC', 'FN', 'IF', 'TF', 'FS', 'FT', 'AF') AND o.is_ms_shipped = 0\n"
                  "    AND " TARNWICK_NOT_MARKED("o.object_id") "\n"
                  "ORDER BY 2, 3"),
              {{HasLedgerViews,
                {{QStringLiteral("ledger"),
                  QStringLiteral("CAST(CASE WHEN v.ledger_view_type <> 0 OR v.is_dropped_ledger_view = 1 THEN 1 "
                                 "ELSE 0 END AS bit)")},
                 {QStringLiteral("views"), QStringLiteral("\nLEFT JOIN sys.views v ON v.object_id = o.object_id")}}},
               {{},
                {{QStringLiteral("ledger"), QStringLiteral("CAST(0 AS bit)")},
                 {QStringLiteral("views"), QString()}}}})
    // 13: the columns of views, table-valued functions and table types; identity and
    // computed columns matter to table types only.
    + Guarded(QStringLiteral(
                  "SELECT c.object_id, c.column_id, c.name, ty.name, SCHEMA_NAME(ty.schema_id), ty.is_user_defined,\n"
                  "    c.max_length, c.precision, c.scale, c.is_nullable, c.is_identity, c.collation_name,\n"
                  "    CONVERT(nvarchar(40), ic.seed_value), CONVERT(nvarchar(40), ic.increment_value),\n"
                  "    cc.definition, CAST(ISNULL(cc.is_persisted, 0) AS bit), {dimensions}, {basetype}\n"
                  "FROM sys.columns c\n"
                  "JOIN sys.objects o ON o.object_id = c.object_id\n"
                  "JOIN sys.types ty ON ty.user_type_id = c.user_type_id\n"
                  "LEFT JOIN sys.identity_columns ic ON ic.object_id = c.object_id AND ic.column_id = c.column_id\n"
                  "LEFT JOIN sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id\n"
                  "WHERE (o.type IN ('V', 'IF', 'TF', 'FT') AND o.is_ms_shipped = 0) OR o.type = 'TT'\n"
                  "ORDER BY c.object_id, c.column_id"),
              {{Both(HasVectorBaseTypes, HasVectorColumns), Dimensions + BaseTypes},
               {HasVectorColumns, Dimensions + NoBaseTypes},
               {{}, NoDimensions + NoBaseTypes}})
    + QStringLiteral(
    // 14: the parameters; parameter 0 is a scalar function's return value.
    "SELECT p.object_id, p.parameter_id, p.name, ty.name, SCHEMA_NAME(ty.schema_id), ty.is_user_defined,\n"
    "    p.max_length, p.precision, p.scale, p.is_output, p.is_readonly\n"
    "FROM sys.parameters p\n"
    "JOIN sys.objects o ON o.object_id = p.object_id\n"
    "JOIN sys.types ty ON ty.user_type_id = p.user_type_id\n"
    "WHERE o.is_ms_shipped = 0\n"
    "ORDER BY p.object_id, p.parameter_id;\n"
    // 15: the triggers, database triggers first.
    "SELECT t.object_id, OBJECT_SCHEMA_NAME(t.object_id), t.name,\n"
    "    CASE WHEN t.parent_class = 1 THEN OBJECT_SCHEMA_NAME(t.parent_id) + N'.' + OBJECT_NAME(t.parent_id) END,\n"
    "    t.is_instead_of_trigger, t.is_disabled, t.create_date, t.modify_date, m.definition,\n"
    "    STUFF((SELECT N',' + te.type_desc FROM sys.trigger_events te WHERE te.object_id = t.object_id\n"
    "        ORDER BY te.type_desc FOR XML PATH('')), 1, 1, N'')\n"
    "FROM sys.triggers t\n"
    "LEFT JOIN sys.sql_modules m ON m.object_id = t.object_id\n"
    "WHERE t.is_ms_shipped = 0\n"
    "ORDER BY t.parent_class, 2, 3;\n"
    // 16: the alias and table types; the model holds no assemblies, so no CLR types.
    "SELECT t.user_type_id, SCHEMA_NAME(t.schema_id), t.name, t.is_table_type, TYPE_NAME(t.system_type_id),\n"
    "    t.max_length, t.precision, t.scale, t.is_nullable, tt.type_table_object_id\n"
    "FROM sys.types t\n"
    "LEFT JOIN sys.table_types tt ON tt.user_type_id = t.user_type_id\n"
    "WHERE t.is_user_defined = 1 AND t.is_assembly_type = 0\n"
    "ORDER BY 2, 3;\n"
    // 17: the sequences, with what their type needs to be written whole.
    "SELECT s.object_id, SCHEMA_NAME(s.schema_id), s.name, TYPE_NAME(s.user_type_id),\n"
    "    CONVERT(nvarchar(40), s.start_value), CONVERT(nvarchar(40), s.increment),\n"
    "    CONVERT(nvarchar(40), s.minimum_value), CONVERT(nvarchar(40), s.maximum_value),\n"
    "    s.is_cycling, s.is_cached, s.cache_size,\n"
    "    SCHEMA_NAME(ty.schema_id), ty.is_user_defined, s.precision, s.scale\n"
    "FROM sys.sequences s\n"
    "JOIN sys.types ty ON ty.user_type_id = s.user_type_id\n"
    "WHERE s.is_ms_shipped = 0\n"
    "ORDER BY 2, 3;\n"
    // 18: the synonyms.
    "SELECT s.object_id, SCHEMA_NAME(s.schema_id), s.name, s.base_object_name\n"
    "FROM sys.synonyms s\n"
    "WHERE s.is_ms_shipped = 0\n"
    "ORDER BY 2, 3;\n"
    // 19: dbo and the user-made users and roles, with their logins where the server has any.
    "IF CAST(SERVERPROPERTY('EngineEdition') AS int) = 5\n"
    "    SELECT p.principal_id, p.name, p.type_desc, p.default_schema_name, p.authentication_type_desc,\n"
    "        p.create_date, CAST(NULL AS nvarchar(128))\n"
    "    FROM sys.database_principals p\n"
    "    WHERE (p.principal_id = 1 OR p.principal_id > 4) AND p.is_fixed_role = 0 AND p.name NOT LIKE N'##%'\n"
    "    ORDER BY p.name;\n"
    "ELSE\n"
    "    EXEC sys.sp_executesql N'SELECT p.principal_id, p.name, p.type_desc, p.default_schema_name, "
    "p.authentication_type_desc, p.create_date, SUSER_SNAME(p.sid) FROM sys.database_principals p "
    "WHERE (p.principal_id = 1 OR p.principal_id > 4) AND p.is_fixed_role = 0 AND p.name NOT LIKE N''##%'' "
    "ORDER BY p.name';\n"
    // 20: the role memberships.
    "SELECT r.name, m.name\n"
    "FROM sys.database_role_members rm\n"
    "JOIN sys.database_principals r ON r.principal_id = rm.role_principal_id\n"
    "JOIN sys.database_principals m ON m.principal_id = rm.member_principal_id\n"
    "ORDER BY r.name, m.name;\n"
    // 21: the permissions on the database, objects and columns, and schemas.
    "SELECT g.name, pe.permission_name, pe.state_desc, pe.class_desc,\n"
    "    CASE pe.class WHEN 1 THEN OBJECT_SCHEMA_NAME(pe.major_id) + N'.' + OBJECT_NAME(pe.major_id)\n"
    "        WHEN 3 THEN SCHEMA_NAME(pe.major_id) END,\n"
    "    CASE WHEN pe.class = 1 AND pe.minor_id > 0 THEN COL_NAME(pe.major_id, pe.minor_id) END\n"
    "FROM sys.database_permissions pe\n"
    "JOIN sys.database_principals g ON g.principal_id = pe.grantee_principal_id\n"
    "WHERE pe.class IN (0, 1, 3) AND NOT (pe.class = 0 AND pe.permission_name = N'CONNECT')\n"
    "    AND (pe.class <> 1 OR OBJECTPROPERTY(pe.major_id, 'IsMSShipped') = 0) AND g.name NOT LIKE N'##%'\n"
    "ORDER BY 1, 4, 5, 2;\n"
    // 22: what objects reference, objects and types alike, without self-references.
    "SELECT DISTINCT OBJECT_SCHEMA_NAME(d.referencing_id) + N'.' + OBJECT_NAME(d.referencing_id),\n"
    "    d.referenced_server_name, d.referenced_database_name,\n"
    "    COALESCE(d.referenced_schema_name, SCHEMA_NAME(ro.schema_id), SCHEMA_NAME(rt.schema_id)),\n"
    "    d.referenced_entity_name,\n"
    "    CASE d.referenced_class WHEN 6 THEN N'TYPE' ELSE ro.type_desc END\n"
    "FROM sys.sql_expression_dependencies d\n"
    "JOIN sys.objects o ON o.object_id = d.referencing_id\n"
    "LEFT JOIN sys.objects ro ON d.referenced_class = 1 AND ro.object_id = d.referenced_id\n"
    "LEFT JOIN sys.types rt ON d.referenced_class = 6 AND rt.user_type_id = d.referenced_id\n"
    "WHERE d.referencing_class = 1 AND d.referenced_class IN (1, 6) AND o.is_ms_shipped = 0\n"
    "    AND NOT (d.referenced_class = 1 AND d.referenced_id IS NOT NULL AND d.referenced_id = d.referencing_id)\n"
    "ORDER BY 1, 5;\n"
    // 23: the descriptions and extended properties; class 7 is an index, class 8 a table
    // type's column. A value comes whole, as a text that converts back to the very value
    // (dates and times in ISO 8601, binary in hexadecimal, floats in 17 digits, money
    // with four decimals), with the type it is held as.
    "SELECT ep.class, ep.major_id, ep.minor_id, ep.name,\n"
    "    CASE CAST(SQL_VARIANT_PROPERTY(ep.value, 'BaseType') AS nvarchar(128))\n"
    "        WHEN N'date' THEN CONVERT(nvarchar(max), CAST(ep.value AS date), 126)\n"
    "        WHEN N'time' THEN CONVERT(nvarchar(max), CAST(ep.value AS time), 126)\n"
    "        WHEN N'datetime' THEN CONVERT(nvarchar(max), CAST(ep.value AS datetime), 126)\n"
    "        WHEN N'datetime2' THEN CONVERT(nvarchar(max), CAST(ep.value AS datetime2), 126)\n"
    "        WHEN N'smalldatetime' THEN CONVERT(nvarchar(max), CAST(ep.value AS smalldatetime), 126)\n"
    "        WHEN N'datetimeoffset' THEN CONVERT(nvarchar(max), CAST(ep.value AS datetimeoffset), 126)\n"
    "        WHEN N'binary' THEN CONVERT(nvarchar(max), CAST(ep.value AS varbinary(max)), 1)\n"
    "        WHEN N'varbinary' THEN CONVERT(nvarchar(max), CAST(ep.value AS varbinary(max)), 1)\n"
    "        WHEN N'float' THEN CONVERT(nvarchar(max), CAST(ep.value AS float), 3)\n"
    "        WHEN N'real' THEN CONVERT(nvarchar(max), CAST(ep.value AS float), 3)\n"
    "        WHEN N'money' THEN CONVERT(nvarchar(max), CAST(ep.value AS money), 2)\n"
    "        WHEN N'smallmoney' THEN CONVERT(nvarchar(max), CAST(ep.value AS money), 2)\n"
    "        ELSE CONVERT(nvarchar(max), ep.value) END,\n"
    "    CAST(SQL_VARIANT_PROPERTY(ep.value, 'BaseType') AS nvarchar(128)),\n"
    "    CAST(SQL_VARIANT_PROPERTY(ep.value, 'MaxLength') AS int),\n"
    "    CAST(SQL_VARIANT_PROPERTY(ep.value, 'Precision') AS int),\n"
    "    CAST(SQL_VARIANT_PROPERTY(ep.value, 'Scale') AS int)\n"
    "FROM sys.extended_properties ep\n"
    "WHERE ep.class IN (0, 1, 2, 3, 4, 6, 7, 8)\n"
    "ORDER BY ep.class, ep.major_id, ep.minor_id, ep.name;\n"
    // 24: the rows and space of each table.
    "SELECT t.object_id,\n"
    "    (SELECT SUM(pr.rows) FROM sys.partitions pr WHERE pr.object_id = t.object_id AND pr.index_id < 2),\n"
    "    SUM(au.total_pages), SUM(au.used_pages),\n"
    "    SUM(CASE WHEN p.index_id < 2 THEN CASE au.type WHEN 1 THEN au.data_pages ELSE au.used_pages END ELSE 0 END)\n"
    "FROM sys.tables t\n"
    "JOIN sys.partitions p ON p.object_id = t.object_id\n"
    "JOIN sys.allocation_units au ON au.container_id = CASE au.type WHEN 2 THEN p.partition_id ELSE p.hobt_id END\n"
    "WHERE t.is_ms_shipped = 0\n"
    "GROUP BY t.object_id;\n"
    // 25: the statistics users made, one row per column in the statistics' order (an
    // index's own statistics and those SQL Server makes by itself are not users').
    "SELECT s.object_id, s.stats_id, s.name, s.filter_definition, s.no_recompute, c.name\n"
    "FROM sys.stats s\n"
    "JOIN sys.tables t ON t.object_id = s.object_id\n"
    "JOIN sys.stats_columns sc ON sc.object_id = s.object_id AND sc.stats_id = s.stats_id\n"
    "JOIN sys.columns c ON c.object_id = sc.object_id AND c.column_id = sc.column_id\n"
    "WHERE t.is_ms_shipped = 0 AND s.user_created = 1\n"
    "ORDER BY s.object_id, s.name, sc.stats_column_id;\n"
    // 26: the SQL/JSON paths of JSON indexes; older servers have none.
    "IF ") + HasJsonIndexes + QStringLiteral("\n"
    "    EXEC sys.sp_executesql N'SELECT jp.object_id, jp.index_id, CAST(jp.path AS nvarchar(max)) "
    "FROM sys.json_index_paths jp JOIN sys.tables t ON t.object_id = jp.object_id WHERE t.is_ms_shipped = 0 "
    "ORDER BY jp.object_id, jp.index_id, jp.path';\n"
    "ELSE\n"
    "    SELECT 0, 0, CAST(N'' AS nvarchar(max)) WHERE 1 = 0;\n"
    // 27: the index partitions whose compression is not the index type's default, with
    // how many partitions the index has.
    "SELECT p.object_id, p.index_id, p.partition_number, p.data_compression_desc,\n"
    "    (SELECT COUNT(*) FROM sys.partitions pc WHERE pc.object_id = p.object_id AND pc.index_id = p.index_id)\n"
    "FROM sys.partitions p\n"
    "JOIN sys.tables t ON t.object_id = p.object_id\n"
    "JOIN sys.indexes i ON i.object_id = p.object_id AND i.index_id = p.index_id\n"
    "WHERE t.is_ms_shipped = 0 AND p.index_id > 0 AND i.is_hypothetical = 0\n"
    "    AND p.data_compression_desc NOT IN (N'NONE', N'COLUMNSTORE')\n"
    "ORDER BY p.object_id, p.index_id, p.partition_number;\n");

#undef TARNWICK_NOT_MARKED

} // namespace Tarnwick::Sql::Schema
