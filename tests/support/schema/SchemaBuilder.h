#pragma once

// Terse builders for the records of the schema model, so that a test states only what
// differs from an ordinary object. Every builder starts from a plain, valid record (a
// non-null int column, a table with no parts, a SQL user without a login, ...), has a
// setter for each member that tests vary, and converts to its record wherever one is
// expected:
//
//     using namespace Tarnwick::Testing::SchemaBuilder;
//     TableInfo table = Table("dbo", "Order")
//                           .Columns({Column("Id").Identity(), Column("Note", "nvarchar(100)").Null()})
//                           .Indexes({PrimaryKey("PK_Order", {"Id"})});
//
// With() changes any member the setters do not cover. Lists are built once, when a
// setter is called, so two records built by the same chain still hold different lists
// (as two reads of one database would).

#include "sql/schema/DatabaseSchema.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

namespace Tarnwick::Testing::SchemaBuilder {

using namespace Tarnwick::Sql::Schema;

// The one creation and change time of every built object, so that two objects built
// alike are equal.
QDateTime When();

template <typename Record, typename Self>
class RecordBuilder {
public:
    operator Record() const { return record_; }
    Record Build() const { return record_; }
    // Any change the setters do not cover: the function gets the record to change.
    template <typename Change>
    Self& With(Change&& change)
    {
        std::forward<Change>(change)(record_);
        return static_cast<Self&>(*this);
    }

protected:
    Self& Me() { return static_cast<Self&>(*this); }
    Record record_;
};

template <typename T>
Core::SharedList<T> ListOf(std::initializer_list<T> items)
{
    return Core::SharedList<T>(QList<T>(items));
}
Core::SharedList<QString> Names(const QStringList& names);

// ---- small records ---------------------------------------------------------

ExtendedProperty Property(const QString& name, const QString& value);
// A value of another type than Unicode text, or NULL.
ExtendedProperty Property(const QString& name, const PropertyValue& value);
ServerSetting Setting(const QString& name, const QString& value);
DatabaseOption Option(const QString& name, const QString& value);
// A data file of 8 MB in PRIMARY growing by 64 MB, without a size limit.
DatabaseFile File(const QString& name, const QString& type = QStringLiteral("ROWS"));
TableSpace Space(qint64 rows, qint64 reservedKb, qint64 usedKb, qint64 dataKb);
IndexColumn Key(const QString& name);
IndexColumn Desc(const QString& name);
IndexColumn Include(const QString& name);
EdgeConnection Connection(const QString& fromSchema, const QString& fromTable, const QString& toSchema,
                          const QString& toTable);
ColumnEncryption Encryption(const QString& keyName, const QString& type = QStringLiteral("DETERMINISTIC"),
                            const QString& algorithm = QStringLiteral("AEAD_AES_256_CBC_HMAC_SHA_256"));
PropertyLocation Location(const QString& display, const QString& level0Type, const QString& level0Name,
                          const std::optional<QString>& level1Type = std::nullopt,
                          const std::optional<QString>& level1Name = std::nullopt,
                          const std::optional<QString>& level2Type = std::nullopt,
                          const std::optional<QString>& level2Name = std::nullopt);

// ---- server and database --------------------------------------------------

class ServerBuilder : public RecordBuilder<ServerInfo, ServerBuilder> {
public:
    ServerBuilder(const QString& productVersion, qint32 engineEdition);
    ServerBuilder& Name(const QString& name);
    ServerBuilder& Level(const std::optional<QString>& productLevel, const std::optional<QString>& updateLevel);
    ServerBuilder& Edition(const std::optional<QString>& edition);
    ServerBuilder& Collation(const std::optional<QString>& collation);
    ServerBuilder& Settings(std::initializer_list<ServerSetting> settings);
};
// A SQL Server 2022 Developer Edition by default.
ServerBuilder Server(const QString& productVersion = QStringLiteral("16.0.4135.4"), qint32 engineEdition = 3);

class PropertiesBuilder : public RecordBuilder<DatabaseProperties, PropertiesBuilder> {
public:
    explicit PropertiesBuilder(const QString& collation);
    PropertiesBuilder& CompatibilityLevel(qint32 level);
    PropertiesBuilder& RecoveryModel(const QString& model);
    PropertiesBuilder& Cloud(const std::optional<QString>& edition, const std::optional<QString>& serviceObjective);
    PropertiesBuilder& Described(const std::optional<PropertyValue>& description);
    PropertiesBuilder& Files(std::initializer_list<DatabaseFile> files);
    PropertiesBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
    PropertiesBuilder& Options(std::initializer_list<DatabaseOption> options);
};
PropertiesBuilder DatabaseProps(const QString& collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));

class SchemaInfoBuilder : public RecordBuilder<SchemaInfo, SchemaInfoBuilder> {
public:
    SchemaInfoBuilder(const QString& name, const QString& owner);
    SchemaInfoBuilder& Described(const std::optional<PropertyValue>& description);
    SchemaInfoBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
};
SchemaInfoBuilder SchemaNamed(const QString& name, const QString& owner = QStringLiteral("dbo"));

class DependencyBuilder : public RecordBuilder<DependencyInfo, DependencyBuilder> {
public:
    DependencyBuilder(const QString& referencing, const std::optional<QString>& schema, const QString& name);
    DependencyBuilder& Server(const std::optional<QString>& server);
    DependencyBuilder& Database(const std::optional<QString>& database);
    DependencyBuilder& Type(const std::optional<QString>& type);
};
// A reference that resolves to a user table ("USER_TABLE") of this database.
DependencyBuilder Dependency(const QString& referencing, const std::optional<QString>& schema, const QString& name);

// ---- tables ----------------------------------------------------------------

class ColumnBuilder : public RecordBuilder<ColumnInfo, ColumnBuilder> {
public:
    ColumnBuilder(const QString& name, const QString& type);
    ColumnBuilder& Null(bool nullable = true);
    ColumnBuilder& Identity(const std::optional<QString>& seed = QStringLiteral("1"),
                            const std::optional<QString>& increment = QStringLiteral("1"));
    ColumnBuilder& ComputedAs(const QString& expression, bool persisted = false);
    ColumnBuilder& Default(const QString& expression, const std::optional<QString>& name = std::nullopt);
    ColumnBuilder& Collate(const std::optional<QString>& collation);
    ColumnBuilder& RowGuid();
    ColumnBuilder& Sparse();
    ColumnBuilder& Described(const std::optional<PropertyValue>& description);
    ColumnBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
    ColumnBuilder& Masked(const QString& function);
    ColumnBuilder& Encrypted(const ColumnEncryption& encryption);
    // The system type under an alias type; by default the same text as the type.
    ColumnBuilder& BaseType(const std::optional<QString>& baseType);
    ColumnBuilder& GeneratedAlways(const QString& word);
};
// A stored, non-null column; its base type is its type.
ColumnBuilder Column(const QString& name, const QString& type = QStringLiteral("int"));

class IndexBuilder : public RecordBuilder<IndexInfo, IndexBuilder> {
public:
    IndexBuilder(const QString& name, const QString& type, std::initializer_list<IndexColumn> columns);
    IndexBuilder& Unique(bool unique = true);
    IndexBuilder& PrimaryKey();
    IndexBuilder& UniqueConstraint();
    IndexBuilder& Disabled();
    IndexBuilder& Filter(const QString& filter);
    IndexBuilder& Columns(std::initializer_list<IndexColumn> columns);
};
IndexBuilder Index(const QString& name, std::initializer_list<IndexColumn> columns,
                   const QString& type = QStringLiteral("NONCLUSTERED"));
// An index on ascending key columns.
IndexBuilder Index(const QString& name, const QStringList& keyColumns,
                   const QString& type = QStringLiteral("NONCLUSTERED"));
// A unique primary key on ascending key columns.
IndexBuilder PrimaryKey(const QString& name, const QStringList& keyColumns,
                        const QString& type = QStringLiteral("CLUSTERED"));
// A unique constraint on ascending key columns.
IndexBuilder UniqueKey(const QString& name, const QStringList& keyColumns,
                       const QString& type = QStringLiteral("NONCLUSTERED"));

class ForeignKeyBuilder : public RecordBuilder<ForeignKeyInfo, ForeignKeyBuilder> {
public:
    ForeignKeyBuilder(const QString& name, const QStringList& columns, const QString& referencedSchema,
                      const QString& referencedTable, const QStringList& referencedColumns);
    ForeignKeyBuilder& OnDelete(const QString& action);
    ForeignKeyBuilder& OnUpdate(const QString& action);
    ForeignKeyBuilder& Disabled();
    ForeignKeyBuilder& NotTrusted();
};
// A trusted, enabled key with no actions ("NO_ACTION" both ways).
ForeignKeyBuilder ForeignKey(const QString& name, const QStringList& columns, const QString& referencedSchema,
                             const QString& referencedTable, const QStringList& referencedColumns);

class CheckBuilder : public RecordBuilder<CheckConstraintInfo, CheckBuilder> {
public:
    CheckBuilder(const QString& name, const QString& definition);
    CheckBuilder& OnColumn(const QString& column);
    CheckBuilder& Disabled();
};
// A table-level, enabled check.
CheckBuilder Check(const QString& name, const QString& definition);

class EdgeConstraintBuilder : public RecordBuilder<EdgeConstraintInfo, EdgeConstraintBuilder> {
public:
    EdgeConstraintBuilder(const QString& name, std::initializer_list<EdgeConnection> connections);
    EdgeConstraintBuilder& OnDelete(const QString& action);
    EdgeConstraintBuilder& Disabled();
};
EdgeConstraintBuilder EdgeConstraint(const QString& name, std::initializer_list<EdgeConnection> connections);

class ExternalBuilder : public RecordBuilder<ExternalTableInfo, ExternalBuilder> {
public:
    explicit ExternalBuilder(const QString& dataSource);
    ExternalBuilder& Location(const QString& location);
    ExternalBuilder& FileFormat(const QString& fileFormat);
    ExternalBuilder& Remote(const std::optional<QString>& schema, const std::optional<QString>& object);
};
ExternalBuilder External(const QString& dataSource);

class TableBuilder : public RecordBuilder<TableInfo, TableBuilder> {
public:
    TableBuilder(const QString& schema, const QString& name);
    TableBuilder& Kind(TableKind kind);
    TableBuilder& Described(const std::optional<PropertyValue>& description);
    TableBuilder& Times(const QDateTime& created, const QDateTime& modified);
    TableBuilder& FileGroup(const std::optional<QString>& fileGroup);
    TableBuilder& MemoryOptimized();
    // A system-versioned table with its history table's full name.
    TableBuilder& SystemVersioned(const QString& historyTable);
    // Makes the table an external one.
    TableBuilder& External(const ExternalTableInfo& external);
    TableBuilder& Columns(std::initializer_list<ColumnInfo> columns);
    TableBuilder& Indexes(std::initializer_list<IndexInfo> indexes);
    TableBuilder& ForeignKeys(std::initializer_list<ForeignKeyInfo> foreignKeys);
    TableBuilder& Checks(std::initializer_list<CheckConstraintInfo> checks);
    TableBuilder& EdgeConstraints(std::initializer_list<EdgeConstraintInfo> edgeConstraints);
    TableBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
    TableBuilder& Space(const TableSpace& space);
    // A ledger table of this kind ("UPDATABLE_LEDGER_TABLE", "APPEND_ONLY_LEDGER_TABLE").
    TableBuilder& Ledger(const QString& ledgerType);
};
// An ordinary table in PRIMARY with no columns or parts.
TableBuilder Table(const QString& schema, const QString& name);

// ---- code objects, types, principals ---------------------------------------

class ViewBuilder : public RecordBuilder<ViewInfo, ViewBuilder> {
public:
    ViewBuilder(const QString& schema, const QString& name, const std::optional<QString>& definition);
    ViewBuilder& Described(const std::optional<PropertyValue>& description);
    ViewBuilder& Times(const QDateTime& created, const QDateTime& modified);
    ViewBuilder& Encrypted();
    ViewBuilder& SchemaBound(bool schemaBound = true);
    ViewBuilder& Settings(bool ansiNulls, bool quotedIdentifier);
    ViewBuilder& Columns(std::initializer_list<ColumnInfo> columns);
    ViewBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
};
// A view with ANSI_NULLS and QUOTED_IDENTIFIER on; without a definition it reads
// "CREATE VIEW [schema].[name] AS SELECT 1 AS [x]".
ViewBuilder View(const QString& schema, const QString& name, const std::optional<QString>& definition = std::nullopt);

class ParameterBuilder : public RecordBuilder<ParameterInfo, ParameterBuilder> {
public:
    ParameterBuilder(const QString& name, const QString& type);
    ParameterBuilder& Output();
    ParameterBuilder& ReadOnly();
    ParameterBuilder& Described(const std::optional<PropertyValue>& description);
};
ParameterBuilder Parameter(const QString& name, const QString& type = QStringLiteral("int"));

class RoutineBuilder : public RecordBuilder<RoutineInfo, RoutineBuilder> {
public:
    RoutineBuilder(const QString& schema, const QString& name, const QString& kind,
                   const std::optional<QString>& definition);
    RoutineBuilder& Described(const std::optional<PropertyValue>& description);
    RoutineBuilder& Times(const QDateTime& created, const QDateTime& modified);
    RoutineBuilder& Encrypted();
    RoutineBuilder& SchemaBound(bool schemaBound = true);
    RoutineBuilder& Settings(bool ansiNulls, bool quotedIdentifier);
    RoutineBuilder& ExecuteAs(const std::optional<QString>& executeAs);
    RoutineBuilder& Returns(const std::optional<QString>& returnType);
    RoutineBuilder& Parameters(std::initializer_list<ParameterInfo> parameters);
    RoutineBuilder& Columns(std::initializer_list<ColumnInfo> columns);
    RoutineBuilder& Properties(std::initializer_list<ExtendedProperty> properties);
};
// A SQL procedure ("SQL_STORED_PROCEDURE"); without a definition it reads
// "CREATE PROCEDURE [schema].[name] AS SELECT 1".
RoutineBuilder Procedure(const QString& schema, const QString& name,
                         const std::optional<QString>& definition = std::nullopt);
// A scalar function ("SQL_SCALAR_FUNCTION") returning int; without a definition it
// reads "CREATE FUNCTION [schema].[name]() RETURNS int AS BEGIN RETURN 1 END".
RoutineBuilder Function(const QString& schema, const QString& name,
                        const std::optional<QString>& definition = std::nullopt);

class TriggerBuilder : public RecordBuilder<TriggerInfo, TriggerBuilder> {
public:
    TriggerBuilder(const std::optional<QString>& schema, const QString& name, const std::optional<QString>& parent,
                   const QStringList& events, const std::optional<QString>& definition);
    TriggerBuilder& InsteadOf();
    TriggerBuilder& Disabled();
    TriggerBuilder& Times(const QDateTime& created, const QDateTime& modified);
    TriggerBuilder& Described(const std::optional<PropertyValue>& description);
};
// An AFTER trigger on a table or view, its parent given as a full name.
TriggerBuilder Trigger(const QString& schema, const QString& name, const QString& parent,
                       const QStringList& events = {QStringLiteral("INSERT")},
                       const std::optional<QString>& definition = std::nullopt);
// A database-level trigger (no schema, no parent).
TriggerBuilder DatabaseTrigger(const QString& name, const QStringList& events = {QStringLiteral("CREATE_TABLE")},
                               const std::optional<QString>& definition = std::nullopt);

class UserTypeBuilder : public RecordBuilder<UserTypeInfo, UserTypeBuilder> {
public:
    UserTypeBuilder(const QString& schema, const QString& name);
    UserTypeBuilder& Null(bool nullable = true);
    UserTypeBuilder& Described(const std::optional<PropertyValue>& description);
    UserTypeBuilder& Columns(std::initializer_list<ColumnInfo> columns);
};
// An alias type over a system type, allowing null.
UserTypeBuilder AliasType(const QString& schema, const QString& name, const QString& baseType);
UserTypeBuilder TableType(const QString& schema, const QString& name, std::initializer_list<ColumnInfo> columns);

class SequenceBuilder : public RecordBuilder<SequenceInfo, SequenceBuilder> {
public:
    SequenceBuilder(const QString& schema, const QString& name, const QString& type);
    SequenceBuilder& Start(const QString& start);
    SequenceBuilder& Increment(const QString& increment);
    SequenceBuilder& Range(const QString& minimum, const QString& maximum);
    SequenceBuilder& Cycle(bool cycling = true);
    SequenceBuilder& Cache(const std::optional<QString>& cache);
    SequenceBuilder& Described(const std::optional<PropertyValue>& description);
};
// A bigint sequence from 1 by 1 over the whole bigint range, not cycling, with the
// server's default cache.
SequenceBuilder Sequence(const QString& schema, const QString& name, const QString& type = QStringLiteral("bigint"));

class SynonymBuilder : public RecordBuilder<SynonymInfo, SynonymBuilder> {
public:
    SynonymBuilder(const QString& schema, const QString& name, const QString& target);
    SynonymBuilder& Described(const std::optional<PropertyValue>& description);
};
SynonymBuilder Synonym(const QString& schema, const QString& name, const QString& target);

class PrincipalBuilder : public RecordBuilder<PrincipalInfo, PrincipalBuilder> {
public:
    PrincipalBuilder(const QString& name, const QString& type, const std::optional<QString>& authenticationType);
    PrincipalBuilder& Authentication(const std::optional<QString>& authenticationType);
    PrincipalBuilder& DefaultSchema(const std::optional<QString>& schema);
    PrincipalBuilder& Login(const std::optional<QString>& login);
    PrincipalBuilder& MemberOf(const QStringList& roles);
    PrincipalBuilder& Members(const QStringList& members);
    PrincipalBuilder& Described(const std::optional<PropertyValue>& description);
    PrincipalBuilder& Created(const QDateTime& created);
};
PrincipalBuilder Principal(const QString& name, const QString& type,
                           const std::optional<QString>& authenticationType = std::nullopt);
// A SQL user mapped to a login (authentication "INSTANCE"); without a login, one
// whose login the server did not name.
PrincipalBuilder SqlUser(const QString& name, const std::optional<QString>& login = std::nullopt);
// A database role (authentication "NONE").
PrincipalBuilder Role(const QString& name);

class PermissionBuilder : public RecordBuilder<PermissionInfo, PermissionBuilder> {
public:
    PermissionBuilder(const QString& grantee, const QString& permission, const QString& state);
    PermissionBuilder& OnDatabase();
    PermissionBuilder& OnObject(const QString& fullName, const std::optional<QString>& column = std::nullopt);
    PermissionBuilder& OnSchema(const QString& schema);
    PermissionBuilder& WithGrantOption();
};
// A database-wide permission ("DATABASE", no target) until OnObject or OnSchema.
PermissionBuilder Grant(const QString& grantee, const QString& permission);
PermissionBuilder Deny(const QString& grantee, const QString& permission);

class DatabaseBuilder : public RecordBuilder<DatabaseSchema, DatabaseBuilder> {
public:
    DatabaseBuilder(const QString& server, const QString& database);
    DatabaseBuilder& Properties(const DatabaseProperties& properties);
    DatabaseBuilder& Schemas(std::initializer_list<SchemaInfo> schemas);
    DatabaseBuilder& Tables(std::initializer_list<TableInfo> tables);
    DatabaseBuilder& Views(std::initializer_list<ViewInfo> views);
    DatabaseBuilder& Routines(std::initializer_list<RoutineInfo> routines);
    DatabaseBuilder& Triggers(std::initializer_list<TriggerInfo> triggers);
    DatabaseBuilder& UserTypes(std::initializer_list<UserTypeInfo> userTypes);
    DatabaseBuilder& Sequences(std::initializer_list<SequenceInfo> sequences);
    DatabaseBuilder& Synonyms(std::initializer_list<SynonymInfo> synonyms);
    DatabaseBuilder& Principals(std::initializer_list<PrincipalInfo> principals);
    DatabaseBuilder& Permissions(std::initializer_list<PermissionInfo> permissions);
    DatabaseBuilder& Dependencies(std::initializer_list<DependencyInfo> dependencies);
    DatabaseBuilder& Server(const std::optional<ServerInfo>& server);
};
// A database with default properties (collation SQL_Latin1_General_CP1_CI_AS), the
// dbo schema and nothing else; no server information.
DatabaseBuilder Database(const QString& server = QStringLiteral("sql01"),
                         const QString& database = QStringLiteral("Sales"));

} // namespace Tarnwick::Testing::SchemaBuilder
