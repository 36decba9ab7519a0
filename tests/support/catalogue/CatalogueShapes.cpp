#include "support/catalogue/CatalogueShapes.h"

#include "support/certs/KitFailure.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace Tarnwick::Testing {

namespace {

// A column of a result set: "view.column" from the dictionary ("?" after it: made
// nullable by an outer join), or "=type" / "=type NOT NULL" for a computed expression.
using Specs = std::vector<const char*>;

const std::vector<Specs> ServerSets = {
    {"=nvarchar(256)", "=nvarchar(128)", "=nvarchar(128)", "=nvarchar(128)", "=nvarchar(128)", "=int",
     "=nvarchar(128)"},
    {"sys.configurations.name", "=nvarchar(100)"},
};

const std::vector<Specs> CatalogSets = {
    // 1
    {"=nvarchar(128)", "sys.databases.collation_name", "sys.databases.compatibility_level",
     "sys.databases.recovery_model_desc", "sys.databases.create_date", "=nvarchar(128)", "=nvarchar(128)",
     "sys.databases.is_auto_close_on", "sys.databases.is_auto_shrink_on", "sys.databases.is_auto_create_stats_on",
     "sys.databases.is_auto_update_stats_on", "sys.databases.is_auto_update_stats_async_on",
     "sys.databases.is_read_committed_snapshot_on", "sys.databases.snapshot_isolation_state_desc",
     "sys.databases.page_verify_option_desc", "sys.databases.is_ansi_nulls_on", "sys.databases.is_ansi_padding_on",
     "sys.databases.is_ansi_warnings_on", "sys.databases.is_arithabort_on", "sys.databases.is_quoted_identifier_on",
     "sys.databases.is_concat_null_yields_null_on", "sys.databases.is_numeric_roundabort_on",
     "sys.databases.is_recursive_triggers_on", "sys.databases.is_parameterization_forced",
     "sys.databases.is_read_only", "sys.databases.user_access_desc", "sys.databases.containment_desc",
     "sys.databases.delayed_durability_desc", "sys.databases.is_query_store_on", "sys.databases.is_encrypted",
     "sys.databases.target_recovery_time_in_seconds", "sys.databases.is_trustworthy_on",
     "sys.databases.is_db_chaining_on", "sys.databases.is_broker_enabled"},
    // 2
    {"sys.database_files.name", "sys.database_files.type_desc", "sys.filegroups.name?", "=bigint NOT NULL",
     "=bigint NOT NULL", "=bigint NOT NULL", "sys.database_files.is_percent_growth"},
    // 3
    {"sys.schemas.schema_id", "sys.schemas.name", "sys.database_principals.name"},
    // 4
    {"sys.tables.object_id", "=nvarchar(128)", "sys.tables.name", "sys.tables.create_date", "sys.tables.modify_date",
     "sys.data_spaces.name?", "sys.tables.is_memory_optimized", "sys.tables.temporal_type_desc", "=nvarchar(257)",
     "sys.tables.is_node", "sys.tables.is_edge", "sys.tables.is_external", "sys.tables.is_filetable",
     "sys.external_data_sources.name?", "sys.external_tables.location?", "sys.external_file_formats.name?",
     "sys.external_tables.remote_schema_name?", "sys.external_tables.remote_object_name?", "=nvarchar(60)", "=bit"},
    // 5
    {"sys.columns.object_id", "sys.columns.column_id", "sys.columns.name", "sys.types.name", "=nvarchar(128)",
     "sys.types.is_user_defined", "sys.columns.max_length", "sys.columns.precision", "sys.columns.scale",
     "sys.columns.is_nullable", "sys.columns.is_identity", "=nvarchar(40)", "=nvarchar(40)",
     "sys.computed_columns.definition?", "=bit NOT NULL", "sys.default_constraints.name?",
     "sys.default_constraints.definition?", "sys.columns.collation_name", "sys.columns.is_rowguidcol",
     "sys.columns.is_sparse", "sys.masked_columns.masking_function?", "sys.columns.encryption_type_desc",
     "sys.columns.encryption_algorithm_name", "sys.column_encryption_keys.name?", "=nvarchar(128)",
     "=nvarchar(60)", "=int", "sys.default_constraints.object_id?", "=int", "=bit NOT NULL"},
    // 6
    {"sys.indexes.object_id", "sys.indexes.index_id", "sys.indexes.name", "sys.indexes.type_desc",
     "sys.indexes.is_unique", "sys.indexes.is_primary_key", "sys.indexes.is_unique_constraint",
     "sys.indexes.is_disabled", "sys.indexes.filter_definition", "sys.indexes.fill_factor", "sys.indexes.is_padded",
     "sys.indexes.ignore_dup_key", "sys.indexes.allow_row_locks", "sys.indexes.allow_page_locks",
     "sys.data_spaces.name?", "sys.key_constraints.object_id?", "=nvarchar(60)", "=nvarchar(60)"},
    // 7
    {"sys.index_columns.object_id", "sys.index_columns.index_id", "=nvarchar(128)",
     "sys.index_columns.is_descending_key", "sys.index_columns.is_included_column", "sys.index_columns.key_ordinal",
     "sys.index_columns.partition_ordinal"},
    // 8
    {"sys.foreign_keys.object_id", "sys.foreign_keys.parent_object_id", "sys.foreign_keys.name", "=nvarchar(128)",
     "=nvarchar(128)", "sys.foreign_keys.delete_referential_action_desc",
     "sys.foreign_keys.update_referential_action_desc", "sys.foreign_keys.is_disabled",
     "sys.foreign_keys.is_not_trusted"},
    // 9
    {"sys.foreign_key_columns.constraint_object_id", "sys.columns.name", "sys.columns.name"},
    // 10
    {"sys.check_constraints.parent_object_id", "sys.check_constraints.name", "=nvarchar(128)",
     "sys.check_constraints.definition", "sys.check_constraints.is_disabled", "sys.check_constraints.is_not_trusted",
     "sys.check_constraints.object_id"},
    // 11
    {"sys.edge_constraints.parent_object_id", "sys.edge_constraints.object_id", "sys.edge_constraints.name",
     "sys.edge_constraints.delete_referential_action_desc", "sys.edge_constraints.is_disabled", "=nvarchar(128)",
     "=nvarchar(128)", "=nvarchar(128)", "=nvarchar(128)"},
    // 12
    {"sys.objects.object_id", "=nvarchar(128)", "sys.objects.name", "sys.objects.type_desc",
     "sys.objects.create_date", "sys.objects.modify_date", "sys.sql_modules.definition?", "=bit NOT NULL",
     "=bit NOT NULL", "=bit NOT NULL", "=nvarchar(128)", "=bit NOT NULL"},
    // 13
    {"sys.columns.object_id", "sys.columns.column_id", "sys.columns.name", "sys.types.name", "=nvarchar(128)",
     "sys.types.is_user_defined", "sys.columns.max_length", "sys.columns.precision", "sys.columns.scale",
     "sys.columns.is_nullable", "sys.columns.is_identity", "sys.columns.collation_name", "=nvarchar(40)",
     "=nvarchar(40)", "sys.computed_columns.definition?", "=bit NOT NULL", "=int", "=int"},
    // 14
    {"sys.parameters.object_id", "sys.parameters.parameter_id", "sys.parameters.name", "sys.types.name",
     "=nvarchar(128)", "sys.types.is_user_defined", "sys.parameters.max_length", "sys.parameters.precision",
     "sys.parameters.scale", "sys.parameters.is_output", "sys.parameters.is_readonly"},
    // 15
    {"sys.triggers.object_id", "=nvarchar(128)", "sys.triggers.name", "=nvarchar(257)",
     "sys.triggers.is_instead_of_trigger", "sys.triggers.is_disabled", "sys.triggers.create_date",
     "sys.triggers.modify_date", "sys.sql_modules.definition?", "=nvarchar(max)"},
    // 16
    {"sys.types.user_type_id", "=nvarchar(128)", "sys.types.name", "sys.types.is_table_type", "=nvarchar(128)",
     "sys.types.max_length", "sys.types.precision", "sys.types.scale", "sys.types.is_nullable",
     "sys.table_types.type_table_object_id?"},
    // 17
    {"sys.sequences.object_id", "=nvarchar(128)", "sys.sequences.name", "=nvarchar(128)", "=nvarchar(40)",
     "=nvarchar(40)", "=nvarchar(40)", "=nvarchar(40)", "sys.sequences.is_cycling", "sys.sequences.is_cached",
     "sys.sequences.cache_size", "=nvarchar(128)", "sys.types.is_user_defined", "sys.sequences.precision",
     "sys.sequences.scale"},
    // 18
    {"sys.synonyms.object_id", "=nvarchar(128)", "sys.synonyms.name", "sys.synonyms.base_object_name"},
    // 19
    {"sys.database_principals.principal_id", "sys.database_principals.name", "sys.database_principals.type_desc",
     "sys.database_principals.default_schema_name", "sys.database_principals.authentication_type_desc",
     "sys.database_principals.create_date", "=nvarchar(128)"},
    // 20
    {"sys.database_principals.name", "sys.database_principals.name"},
    // 21
    {"sys.database_principals.name", "sys.database_permissions.permission_name", "sys.database_permissions.state_desc",
     "sys.database_permissions.class_desc", "=nvarchar(257)", "=nvarchar(128)"},
    // 22
    {"=nvarchar(257)", "sys.sql_expression_dependencies.referenced_server_name",
     "sys.sql_expression_dependencies.referenced_database_name", "=nvarchar(128)",
     "sys.sql_expression_dependencies.referenced_entity_name", "=nvarchar(60)"},
    // 23
    {"sys.extended_properties.class", "sys.extended_properties.major_id", "sys.extended_properties.minor_id",
     "sys.extended_properties.name", "=nvarchar(max)", "=nvarchar(128)", "=int", "=int", "=int"},
    // 24
    {"sys.tables.object_id", "=bigint", "=bigint", "=bigint", "=bigint"},
    // 25
    {"sys.stats.object_id", "sys.stats.stats_id", "sys.stats.name", "sys.stats.filter_definition",
     "sys.stats.no_recompute", "sys.columns.name"},
    // 26
    {"sys.json_index_paths.object_id", "sys.json_index_paths.index_id", "=nvarchar(max)"},
    // 27
    {"sys.partitions.object_id", "sys.partitions.index_id", "sys.partitions.partition_number",
     "sys.partitions.data_compression_desc", "=int NOT NULL"},
};

CatalogueColumnType ParseType(const QString& text)
{
    QString type = text.trimmed();
    bool nullable = true;
    if (type.endsWith(QLatin1String(" NOT NULL"))) {
        nullable = false;
        type.chop(9);
    } else if (type.endsWith(QLatin1String(" NULL"))) {
        type.chop(5);
    }
    return {type.trimmed(), nullable};
}

} // namespace

QString CatalogueDataFolder()
{
    return QStringLiteral(TARNWICK_CATALOGUE_DATA);
}

const CatalogueDictionary& CatalogueDictionary::Shared()
{
    static const CatalogueDictionary dictionary;
    return dictionary;
}

CatalogueDictionary::CatalogueDictionary()
{
    QFile file(CatalogueDataFolder() + QStringLiteral("/dictionary.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw KitFailure(QStringLiteral("cannot read the catalogue dictionary ") + file.fileName());
    static const QRegularExpression line(QStringLiteral(R"(^(sys\.\w+) (\w+) (.+)$)"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (text.isEmpty() || text.startsWith(u'#'))
            continue;
        const auto match = line.match(text);
        if (!match.hasMatch())
            throw KitFailure(QStringLiteral("malformed dictionary line: ") + text);
        columns_.insert(match.captured(1) + u'.' + match.captured(2), ParseType(match.captured(3)));
    }
}

std::optional<CatalogueColumnType> CatalogueDictionary::Find(const QString& view, const QString& column) const
{
    const auto it = columns_.constFind(view + u'.' + column);
    return it == columns_.cend() ? std::nullopt : std::optional<CatalogueColumnType>(*it);
}

QList<QString> CatalogueDictionary::Views() const
{
    QSet<QString> views;
    for (auto it = columns_.cbegin(); it != columns_.cend(); ++it)
        views.insert(it.key().section(u'.', 0, 1));
    return views.values();
}

TdsColumn CatalogueDictionary::WireColumn(const QString& name, const CatalogueColumnType& type)
{
    static const QRegularExpression sized(QStringLiteral(R"(^(\w+)(?:\((max|\d+)\))?$)"));
    const auto match = sized.match(type.Type);
    if (!match.hasMatch())
        throw KitFailure(QStringLiteral("unknown type ") + type.Type);
    const QString base = match.captured(1);
    const QString size = match.captured(2);
    const int length = size == u"max" ? TdsColumn::Max : size.toInt();
    TdsColumn column;
    if (base == u"nvarchar")
        column = Column(name, TdsType::NVarChar, length);
    else if (base == u"int")
        column = Column(name, TdsType::Int);
    else if (base == u"bigint")
        column = Column(name, TdsType::BigInt);
    else if (base == u"smallint")
        column = Column(name, TdsType::SmallInt);
    else if (base == u"tinyint")
        column = Column(name, TdsType::TinyInt);
    else if (base == u"bit")
        column = Column(name, TdsType::Bit);
    else if (base == u"datetime")
        column = Column(name, TdsType::DateTime);
    else
        throw KitFailure(QStringLiteral("no wire form for ") + type.Type);
    return type.Nullable ? column : column.NotNull();
}

std::vector<TdsColumn> CatalogueDictionary::Shape(const Specs& specs) const
{
    std::vector<TdsColumn> columns;
    for (const char* spec : specs) {
        QString text = QString::fromLatin1(spec);
        if (text.startsWith(u'=')) {
            columns.push_back(WireColumn(QString(), ParseType(text.mid(1))));
            continue;
        }
        const bool outer = text.endsWith(u'?');
        if (outer)
            text.chop(1);
        const auto type = columns_.constFind(text);
        if (type == columns_.cend())
            throw KitFailure(QStringLiteral("the dictionary lacks ") + text);
        CatalogueColumnType made = *type;
        made.Nullable = made.Nullable || outer;
        columns.push_back(WireColumn(text.section(u'.', 2), made));
    }
    return columns;
}

std::vector<TdsColumn> CatalogueDictionary::ServerSet(int index) const
{
    return Shape(ServerSets.at(std::size_t(index)));
}

std::vector<TdsColumn> CatalogueDictionary::CatalogSet(int set) const
{
    return Shape(CatalogSets.at(std::size_t(set - 1)));
}

} // namespace Tarnwick::Testing
