#include "support/schema/SchemaBuilder.h"

#include <QDate>
#include <QTime>

namespace Tarnwick::Testing::SchemaBuilder {

QDateTime When()
{
    return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
}

Core::SharedList<QString> Names(const QStringList& names)
{
    return Core::SharedList<QString>(names);
}

// ---- small records ---------------------------------------------------------

ExtendedProperty Property(const QString& name, const QString& value)
{
    return ExtendedProperty{name, value};
}
ExtendedProperty Property(const QString& name, const PropertyValue& value)
{
    return ExtendedProperty{name, value};
}

ServerSetting Setting(const QString& name, const QString& value)
{
    return ServerSetting{name, value};
}

DatabaseOption Option(const QString& name, const QString& value)
{
    return DatabaseOption{name, value};
}

DatabaseFile File(const QString& name, const QString& type)
{
    DatabaseFile file;
    file.Name = name;
    file.Type = type;
    file.FileGroup = QStringLiteral("PRIMARY");
    file.SizeMb = 8;
    file.Growth = 64;
    return file;
}

TableSpace Space(qint64 rows, qint64 reservedKb, qint64 usedKb, qint64 dataKb)
{
    return TableSpace{rows, reservedKb, usedKb, dataKb};
}

IndexColumn Key(const QString& name)
{
    return IndexColumn{name, false, false};
}

IndexColumn Desc(const QString& name)
{
    return IndexColumn{name, true, false};
}

IndexColumn Include(const QString& name)
{
    return IndexColumn{name, false, true};
}

EdgeConnection Connection(const QString& fromSchema, const QString& fromTable, const QString& toSchema,
                          const QString& toTable)
{
    return EdgeConnection{fromSchema, fromTable, toSchema, toTable};
}

ColumnEncryption Encryption(const QString& keyName, const QString& type, const QString& algorithm)
{
    return ColumnEncryption{keyName, type, algorithm};
}

PropertyLocation Location(const QString& display, const QString& level0Type, const QString& level0Name,
                          const std::optional<QString>& level1Type, const std::optional<QString>& level1Name,
                          const std::optional<QString>& level2Type, const std::optional<QString>& level2Name)
{
    return PropertyLocation{display, level0Type, level0Name, level1Type, level1Name, level2Type, level2Name};
}

// ---- server and database --------------------------------------------------

ServerBuilder::ServerBuilder(const QString& productVersion, qint32 engineEdition)
{
    record_.Name = QStringLiteral("sql01");
    record_.ProductVersion = productVersion;
    record_.ProductLevel = QStringLiteral("RTM");
    record_.Edition = QStringLiteral("Developer Edition (64-bit)");
    record_.EngineEdition = engineEdition;
    record_.Collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
}
ServerBuilder& ServerBuilder::Name(const QString& name)
{
    record_.Name = name;
    return Me();
}
ServerBuilder& ServerBuilder::Level(const std::optional<QString>& productLevel,
                                    const std::optional<QString>& updateLevel)
{
    record_.ProductLevel = productLevel;
    record_.UpdateLevel = updateLevel;
    return Me();
}
ServerBuilder& ServerBuilder::Edition(const std::optional<QString>& edition)
{
    record_.Edition = edition;
    return Me();
}
ServerBuilder& ServerBuilder::Collation(const std::optional<QString>& collation)
{
    record_.Collation = collation;
    return Me();
}
ServerBuilder& ServerBuilder::Settings(std::initializer_list<ServerSetting> settings)
{
    record_.Settings = ListOf(settings);
    return Me();
}
ServerBuilder Server(const QString& productVersion, qint32 engineEdition)
{
    return ServerBuilder(productVersion, engineEdition);
}

PropertiesBuilder::PropertiesBuilder(const QString& collation)
{
    record_.Collation = collation;
    record_.CompatibilityLevel = 160;
    record_.RecoveryModel = QStringLiteral("FULL");
    record_.Created = When();
}
PropertiesBuilder& PropertiesBuilder::CompatibilityLevel(qint32 level)
{
    record_.CompatibilityLevel = level;
    return Me();
}
PropertiesBuilder& PropertiesBuilder::RecoveryModel(const QString& model)
{
    record_.RecoveryModel = model;
    return Me();
}
PropertiesBuilder& PropertiesBuilder::Cloud(const std::optional<QString>& edition,
                                            const std::optional<QString>& serviceObjective)
{
    record_.Edition = edition;
    record_.ServiceObjective = serviceObjective;
    return Me();
}
PropertiesBuilder& PropertiesBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
PropertiesBuilder& PropertiesBuilder::Files(std::initializer_list<DatabaseFile> files)
{
    record_.Files = ListOf(files);
    return Me();
}
PropertiesBuilder& PropertiesBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
PropertiesBuilder& PropertiesBuilder::Options(std::initializer_list<DatabaseOption> options)
{
    record_.Options = ListOf(options);
    return Me();
}
PropertiesBuilder DatabaseProps(const QString& collation)
{
    return PropertiesBuilder(collation);
}

SchemaInfoBuilder::SchemaInfoBuilder(const QString& name, const QString& owner)
{
    record_.Name = name;
    record_.Owner = owner;
}
SchemaInfoBuilder& SchemaInfoBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
SchemaInfoBuilder& SchemaInfoBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
SchemaInfoBuilder SchemaNamed(const QString& name, const QString& owner)
{
    return SchemaInfoBuilder(name, owner);
}

DependencyBuilder::DependencyBuilder(const QString& referencing, const std::optional<QString>& schema,
                                     const QString& name)
{
    record_.Referencing = referencing;
    record_.ReferencedSchema = schema;
    record_.ReferencedName = name;
    record_.ReferencedType = QStringLiteral("USER_TABLE");
}
DependencyBuilder& DependencyBuilder::Server(const std::optional<QString>& server)
{
    record_.ReferencedServer = server;
    return Me();
}
DependencyBuilder& DependencyBuilder::Database(const std::optional<QString>& database)
{
    record_.ReferencedDatabase = database;
    return Me();
}
DependencyBuilder& DependencyBuilder::Type(const std::optional<QString>& type)
{
    record_.ReferencedType = type;
    return Me();
}
DependencyBuilder Dependency(const QString& referencing, const std::optional<QString>& schema, const QString& name)
{
    return DependencyBuilder(referencing, schema, name);
}

// ---- tables ----------------------------------------------------------------

ColumnBuilder::ColumnBuilder(const QString& name, const QString& type)
{
    record_.Name = name;
    record_.Type = type;
    record_.BaseType = type;
}
ColumnBuilder& ColumnBuilder::Null(bool nullable)
{
    record_.Nullable = nullable;
    return Me();
}
ColumnBuilder& ColumnBuilder::Identity(const std::optional<QString>& seed, const std::optional<QString>& increment)
{
    record_.IsIdentity = true;
    record_.IdentitySeed = seed;
    record_.IdentityIncrement = increment;
    return Me();
}
ColumnBuilder& ColumnBuilder::ComputedAs(const QString& expression, bool persisted)
{
    record_.Computed = expression;
    record_.IsPersisted = persisted;
    return Me();
}
ColumnBuilder& ColumnBuilder::Default(const QString& expression, const std::optional<QString>& name)
{
    record_.Default = expression;
    record_.DefaultName = name;
    return Me();
}
ColumnBuilder& ColumnBuilder::Collate(const std::optional<QString>& collation)
{
    record_.Collation = collation;
    return Me();
}
ColumnBuilder& ColumnBuilder::RowGuid()
{
    record_.IsRowGuid = true;
    return Me();
}
ColumnBuilder& ColumnBuilder::Sparse()
{
    record_.IsSparse = true;
    return Me();
}
ColumnBuilder& ColumnBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
ColumnBuilder& ColumnBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
ColumnBuilder& ColumnBuilder::Masked(const QString& function)
{
    record_.MaskingFunction = function;
    return Me();
}
ColumnBuilder& ColumnBuilder::Encrypted(const ColumnEncryption& encryption)
{
    record_.Encryption = encryption;
    return Me();
}
ColumnBuilder& ColumnBuilder::BaseType(const std::optional<QString>& baseType)
{
    record_.BaseType = baseType;
    return Me();
}
ColumnBuilder& ColumnBuilder::GeneratedAlways(const QString& word)
{
    record_.GeneratedAlways = word;
    return Me();
}
ColumnBuilder Column(const QString& name, const QString& type)
{
    return ColumnBuilder(name, type);
}

IndexBuilder::IndexBuilder(const QString& name, const QString& type, std::initializer_list<IndexColumn> columns)
{
    record_.Name = name;
    record_.Type = type;
    record_.Columns = ListOf(columns);
}
IndexBuilder& IndexBuilder::Unique(bool unique)
{
    record_.IsUnique = unique;
    return Me();
}
IndexBuilder& IndexBuilder::PrimaryKey()
{
    record_.IsPrimaryKey = true;
    record_.IsUnique = true;
    return Me();
}
IndexBuilder& IndexBuilder::UniqueConstraint()
{
    record_.IsUniqueConstraint = true;
    record_.IsUnique = true;
    return Me();
}
IndexBuilder& IndexBuilder::Disabled()
{
    record_.IsDisabled = true;
    return Me();
}
IndexBuilder& IndexBuilder::Filter(const QString& filter)
{
    record_.Filter = filter;
    return Me();
}
IndexBuilder& IndexBuilder::Columns(std::initializer_list<IndexColumn> columns)
{
    record_.Columns = ListOf(columns);
    return Me();
}
IndexBuilder Index(const QString& name, std::initializer_list<IndexColumn> columns, const QString& type)
{
    return IndexBuilder(name, type, columns);
}
IndexBuilder Index(const QString& name, const QStringList& keyColumns, const QString& type)
{
    QList<IndexColumn> columns;
    for (const QString& column : keyColumns)
        columns.append(Key(column));
    IndexBuilder builder(name, type, {});
    return builder.With([&](IndexInfo& index) { index.Columns = Core::SharedList<IndexColumn>(columns); });
}
IndexBuilder PrimaryKey(const QString& name, const QStringList& keyColumns, const QString& type)
{
    return Index(name, keyColumns, type).PrimaryKey();
}
IndexBuilder UniqueKey(const QString& name, const QStringList& keyColumns, const QString& type)
{
    return Index(name, keyColumns, type).UniqueConstraint();
}

ForeignKeyBuilder::ForeignKeyBuilder(const QString& name, const QStringList& columns, const QString& referencedSchema,
                                     const QString& referencedTable, const QStringList& referencedColumns)
{
    record_.Name = name;
    record_.Columns = Names(columns);
    record_.ReferencedSchema = referencedSchema;
    record_.ReferencedTable = referencedTable;
    record_.ReferencedColumns = Names(referencedColumns);
    record_.OnDelete = QStringLiteral("NO_ACTION");
    record_.OnUpdate = QStringLiteral("NO_ACTION");
}
ForeignKeyBuilder& ForeignKeyBuilder::OnDelete(const QString& action)
{
    record_.OnDelete = action;
    return Me();
}
ForeignKeyBuilder& ForeignKeyBuilder::OnUpdate(const QString& action)
{
    record_.OnUpdate = action;
    return Me();
}
ForeignKeyBuilder& ForeignKeyBuilder::Disabled()
{
    record_.IsDisabled = true;
    return Me();
}
ForeignKeyBuilder& ForeignKeyBuilder::NotTrusted()
{
    record_.IsNotTrusted = true;
    return Me();
}
ForeignKeyBuilder ForeignKey(const QString& name, const QStringList& columns, const QString& referencedSchema,
                             const QString& referencedTable, const QStringList& referencedColumns)
{
    return ForeignKeyBuilder(name, columns, referencedSchema, referencedTable, referencedColumns);
}

CheckBuilder::CheckBuilder(const QString& name, const QString& definition)
{
    record_.Name = name;
    record_.Definition = definition;
}
CheckBuilder& CheckBuilder::OnColumn(const QString& column)
{
    record_.Column = column;
    return Me();
}
CheckBuilder& CheckBuilder::Disabled()
{
    record_.IsDisabled = true;
    return Me();
}
CheckBuilder Check(const QString& name, const QString& definition)
{
    return CheckBuilder(name, definition);
}

EdgeConstraintBuilder::EdgeConstraintBuilder(const QString& name, std::initializer_list<EdgeConnection> connections)
{
    record_.Name = name;
    record_.Connections = ListOf(connections);
    record_.OnDelete = QStringLiteral("NO_ACTION");
}
EdgeConstraintBuilder& EdgeConstraintBuilder::OnDelete(const QString& action)
{
    record_.OnDelete = action;
    return Me();
}
EdgeConstraintBuilder& EdgeConstraintBuilder::Disabled()
{
    record_.IsDisabled = true;
    return Me();
}
EdgeConstraintBuilder EdgeConstraint(const QString& name, std::initializer_list<EdgeConnection> connections)
{
    return EdgeConstraintBuilder(name, connections);
}

ExternalBuilder::ExternalBuilder(const QString& dataSource)
{
    record_.DataSource = dataSource;
}
ExternalBuilder& ExternalBuilder::Location(const QString& location)
{
    record_.Location = location;
    return Me();
}
ExternalBuilder& ExternalBuilder::FileFormat(const QString& fileFormat)
{
    record_.FileFormat = fileFormat;
    return Me();
}
ExternalBuilder& ExternalBuilder::Remote(const std::optional<QString>& schema, const std::optional<QString>& object)
{
    record_.RemoteSchema = schema;
    record_.RemoteObject = object;
    return Me();
}
ExternalBuilder External(const QString& dataSource)
{
    return ExternalBuilder(dataSource);
}

TableBuilder::TableBuilder(const QString& schema, const QString& name)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Created = When();
    record_.Modified = When();
    record_.FileGroup = QStringLiteral("PRIMARY");
}
TableBuilder& TableBuilder::Kind(TableKind kind)
{
    record_.Kind = kind;
    return Me();
}
TableBuilder& TableBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
TableBuilder& TableBuilder::Times(const QDateTime& created, const QDateTime& modified)
{
    record_.Created = created;
    record_.Modified = modified;
    return Me();
}
TableBuilder& TableBuilder::FileGroup(const std::optional<QString>& fileGroup)
{
    record_.FileGroup = fileGroup;
    return Me();
}
TableBuilder& TableBuilder::MemoryOptimized()
{
    record_.IsMemoryOptimized = true;
    return Me();
}
TableBuilder& TableBuilder::SystemVersioned(const QString& historyTable)
{
    record_.TemporalType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");
    record_.HistoryTable = historyTable;
    return Me();
}
TableBuilder& TableBuilder::External(const ExternalTableInfo& external)
{
    record_.Kind = TableKind::External;
    record_.External = external;
    return Me();
}
TableBuilder& TableBuilder::Columns(std::initializer_list<ColumnInfo> columns)
{
    record_.Columns = ListOf(columns);
    return Me();
}
TableBuilder& TableBuilder::Indexes(std::initializer_list<IndexInfo> indexes)
{
    record_.Indexes = ListOf(indexes);
    return Me();
}
TableBuilder& TableBuilder::ForeignKeys(std::initializer_list<ForeignKeyInfo> foreignKeys)
{
    record_.ForeignKeys = ListOf(foreignKeys);
    return Me();
}
TableBuilder& TableBuilder::Checks(std::initializer_list<CheckConstraintInfo> checks)
{
    record_.CheckConstraints = ListOf(checks);
    return Me();
}
TableBuilder& TableBuilder::EdgeConstraints(std::initializer_list<EdgeConstraintInfo> edgeConstraints)
{
    record_.EdgeConstraints = ListOf(edgeConstraints);
    return Me();
}
TableBuilder& TableBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
TableBuilder& TableBuilder::Space(const TableSpace& space)
{
    record_.Space = space;
    return Me();
}
TableBuilder& TableBuilder::Ledger(const QString& ledgerType)
{
    record_.LedgerType = ledgerType;
    return Me();
}
TableBuilder Table(const QString& schema, const QString& name)
{
    return TableBuilder(schema, name);
}

// ---- code objects, types, principals ---------------------------------------

ViewBuilder::ViewBuilder(const QString& schema, const QString& name, const std::optional<QString>& definition)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Created = When();
    record_.Modified = When();
    record_.Definition = definition ? *definition
                                    : QStringLiteral("CREATE VIEW [") + schema + QStringLiteral("].[") + name
                                          + QStringLiteral("] AS SELECT 1 AS [x]");
    record_.UsesAnsiNulls = true;
    record_.UsesQuotedIdentifier = true;
}
ViewBuilder& ViewBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
ViewBuilder& ViewBuilder::Times(const QDateTime& created, const QDateTime& modified)
{
    record_.Created = created;
    record_.Modified = modified;
    return Me();
}
ViewBuilder& ViewBuilder::Encrypted()
{
    record_.Definition.reset();
    return Me();
}
ViewBuilder& ViewBuilder::SchemaBound(bool schemaBound)
{
    record_.IsSchemaBound = schemaBound;
    return Me();
}
ViewBuilder& ViewBuilder::Settings(bool ansiNulls, bool quotedIdentifier)
{
    record_.UsesAnsiNulls = ansiNulls;
    record_.UsesQuotedIdentifier = quotedIdentifier;
    return Me();
}
ViewBuilder& ViewBuilder::Columns(std::initializer_list<ColumnInfo> columns)
{
    record_.Columns = ListOf(columns);
    return Me();
}
ViewBuilder& ViewBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
ViewBuilder View(const QString& schema, const QString& name, const std::optional<QString>& definition)
{
    return ViewBuilder(schema, name, definition);
}

ParameterBuilder::ParameterBuilder(const QString& name, const QString& type)
{
    record_.Name = name;
    record_.Type = type;
}
ParameterBuilder& ParameterBuilder::Output()
{
    record_.IsOutput = true;
    return Me();
}
ParameterBuilder& ParameterBuilder::ReadOnly()
{
    record_.IsReadOnly = true;
    return Me();
}
ParameterBuilder& ParameterBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
ParameterBuilder Parameter(const QString& name, const QString& type)
{
    return ParameterBuilder(name, type);
}

RoutineBuilder::RoutineBuilder(const QString& schema, const QString& name, const QString& kind,
                               const std::optional<QString>& definition)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Kind = kind;
    record_.Created = When();
    record_.Modified = When();
    record_.Definition = definition;
    record_.UsesAnsiNulls = true;
    record_.UsesQuotedIdentifier = true;
}
RoutineBuilder& RoutineBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
RoutineBuilder& RoutineBuilder::Times(const QDateTime& created, const QDateTime& modified)
{
    record_.Created = created;
    record_.Modified = modified;
    return Me();
}
RoutineBuilder& RoutineBuilder::Encrypted()
{
    record_.Definition.reset();
    return Me();
}
RoutineBuilder& RoutineBuilder::SchemaBound(bool schemaBound)
{
    record_.IsSchemaBound = schemaBound;
    return Me();
}
RoutineBuilder& RoutineBuilder::Settings(bool ansiNulls, bool quotedIdentifier)
{
    record_.UsesAnsiNulls = ansiNulls;
    record_.UsesQuotedIdentifier = quotedIdentifier;
    return Me();
}
RoutineBuilder& RoutineBuilder::ExecuteAs(const std::optional<QString>& executeAs)
{
    record_.ExecuteAs = executeAs;
    return Me();
}
RoutineBuilder& RoutineBuilder::Returns(const std::optional<QString>& returnType)
{
    record_.ReturnType = returnType;
    return Me();
}
RoutineBuilder& RoutineBuilder::Parameters(std::initializer_list<ParameterInfo> parameters)
{
    record_.Parameters = ListOf(parameters);
    return Me();
}
RoutineBuilder& RoutineBuilder::Columns(std::initializer_list<ColumnInfo> columns)
{
    record_.Columns = ListOf(columns);
    return Me();
}
RoutineBuilder& RoutineBuilder::Properties(std::initializer_list<ExtendedProperty> properties)
{
    record_.ExtendedProperties = ListOf(properties);
    return Me();
}
RoutineBuilder Procedure(const QString& schema, const QString& name, const std::optional<QString>& definition)
{
    return RoutineBuilder(schema, name, QStringLiteral("SQL_STORED_PROCEDURE"),
                          definition ? *definition
                                     : QStringLiteral("CREATE PROCEDURE [") + schema + QStringLiteral("].[") + name
                                           + QStringLiteral("] AS SELECT 1"));
}
RoutineBuilder Function(const QString& schema, const QString& name, const std::optional<QString>& definition)
{
    RoutineBuilder builder(schema, name, QStringLiteral("SQL_SCALAR_FUNCTION"),
                           definition ? *definition
                                      : QStringLiteral("CREATE FUNCTION [") + schema + QStringLiteral("].[") + name
                                            + QStringLiteral("]() RETURNS int AS BEGIN RETURN 1 END"));
    builder.Returns(QStringLiteral("int"));
    return builder;
}

TriggerBuilder::TriggerBuilder(const std::optional<QString>& schema, const QString& name,
                               const std::optional<QString>& parent, const QStringList& events,
                               const std::optional<QString>& definition)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Parent = parent;
    record_.Events = Names(events);
    record_.Created = When();
    record_.Modified = When();
    record_.Definition = definition;
}
TriggerBuilder& TriggerBuilder::InsteadOf()
{
    record_.IsInsteadOf = true;
    return Me();
}
TriggerBuilder& TriggerBuilder::Disabled()
{
    record_.IsDisabled = true;
    return Me();
}
TriggerBuilder& TriggerBuilder::Times(const QDateTime& created, const QDateTime& modified)
{
    record_.Created = created;
    record_.Modified = modified;
    return Me();
}
TriggerBuilder& TriggerBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
TriggerBuilder Trigger(const QString& schema, const QString& name, const QString& parent, const QStringList& events,
                       const std::optional<QString>& definition)
{
    return TriggerBuilder(schema, name, parent, events,
                          definition ? *definition
                                     : QStringLiteral("CREATE TRIGGER [") + schema + QStringLiteral("].[") + name
                                           + QStringLiteral("] ON ") + parent + QStringLiteral(" AFTER ")
                                           + events.join(QStringLiteral(", ")) + QStringLiteral(" AS RETURN"));
}
TriggerBuilder DatabaseTrigger(const QString& name, const QStringList& events,
                               const std::optional<QString>& definition)
{
    return TriggerBuilder(std::nullopt, name, std::nullopt, events,
                          definition ? *definition
                                     : QStringLiteral("CREATE TRIGGER [") + name + QStringLiteral("] ON DATABASE FOR ")
                                           + events.join(QStringLiteral(", ")) + QStringLiteral(" AS RETURN"));
}

UserTypeBuilder::UserTypeBuilder(const QString& schema, const QString& name)
{
    record_.Schema = schema;
    record_.Name = name;
}
UserTypeBuilder& UserTypeBuilder::Null(bool nullable)
{
    record_.Nullable = nullable;
    return Me();
}
UserTypeBuilder& UserTypeBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
UserTypeBuilder& UserTypeBuilder::Columns(std::initializer_list<ColumnInfo> columns)
{
    record_.Columns = ListOf(columns);
    return Me();
}
UserTypeBuilder AliasType(const QString& schema, const QString& name, const QString& baseType)
{
    UserTypeBuilder builder(schema, name);
    builder.With([&](UserTypeInfo& type) {
        type.BaseType = baseType;
        type.Nullable = true;
    });
    return builder;
}
UserTypeBuilder TableType(const QString& schema, const QString& name, std::initializer_list<ColumnInfo> columns)
{
    UserTypeBuilder builder(schema, name);
    builder.With([](UserTypeInfo& type) { type.IsTableType = true; });
    builder.Columns(columns);
    return builder;
}

SequenceBuilder::SequenceBuilder(const QString& schema, const QString& name, const QString& type)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Type = type;
    record_.Start = QStringLiteral("1");
    record_.Increment = QStringLiteral("1");
    record_.Minimum = QStringLiteral("-9223372036854775808");
    record_.Maximum = QStringLiteral("9223372036854775807");
}
SequenceBuilder& SequenceBuilder::Start(const QString& start)
{
    record_.Start = start;
    return Me();
}
SequenceBuilder& SequenceBuilder::Increment(const QString& increment)
{
    record_.Increment = increment;
    return Me();
}
SequenceBuilder& SequenceBuilder::Range(const QString& minimum, const QString& maximum)
{
    record_.Minimum = minimum;
    record_.Maximum = maximum;
    return Me();
}
SequenceBuilder& SequenceBuilder::Cycle(bool cycling)
{
    record_.IsCycling = cycling;
    return Me();
}
SequenceBuilder& SequenceBuilder::Cache(const std::optional<QString>& cache)
{
    record_.Cache = cache;
    return Me();
}
SequenceBuilder& SequenceBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
SequenceBuilder Sequence(const QString& schema, const QString& name, const QString& type)
{
    return SequenceBuilder(schema, name, type);
}

SynonymBuilder::SynonymBuilder(const QString& schema, const QString& name, const QString& target)
{
    record_.Schema = schema;
    record_.Name = name;
    record_.Target = target;
}
SynonymBuilder& SynonymBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
SynonymBuilder Synonym(const QString& schema, const QString& name, const QString& target)
{
    return SynonymBuilder(schema, name, target);
}

PrincipalBuilder::PrincipalBuilder(const QString& name, const QString& type,
                                   const std::optional<QString>& authenticationType)
{
    record_.Name = name;
    record_.Type = type;
    record_.AuthenticationType = authenticationType;
    record_.Created = When();
}
PrincipalBuilder& PrincipalBuilder::Authentication(const std::optional<QString>& authenticationType)
{
    record_.AuthenticationType = authenticationType;
    return Me();
}
PrincipalBuilder& PrincipalBuilder::DefaultSchema(const std::optional<QString>& schema)
{
    record_.DefaultSchema = schema;
    return Me();
}
PrincipalBuilder& PrincipalBuilder::Login(const std::optional<QString>& login)
{
    record_.Login = login;
    return Me();
}
PrincipalBuilder& PrincipalBuilder::MemberOf(const QStringList& roles)
{
    record_.MemberOf = Names(roles);
    return Me();
}
PrincipalBuilder& PrincipalBuilder::Members(const QStringList& members)
{
    record_.Members = Names(members);
    return Me();
}
PrincipalBuilder& PrincipalBuilder::Described(const std::optional<PropertyValue>& description)
{
    record_.Description = description;
    return Me();
}
PrincipalBuilder& PrincipalBuilder::Created(const QDateTime& created)
{
    record_.Created = created;
    return Me();
}
PrincipalBuilder Principal(const QString& name, const QString& type, const std::optional<QString>& authenticationType)
{
    return PrincipalBuilder(name, type, authenticationType);
}
PrincipalBuilder SqlUser(const QString& name, const std::optional<QString>& login)
{
    return PrincipalBuilder(name, QStringLiteral("SQL_USER"), QStringLiteral("INSTANCE")).Login(login);
}
PrincipalBuilder Role(const QString& name)
{
    return PrincipalBuilder(name, QStringLiteral("DATABASE_ROLE"), QStringLiteral("NONE"));
}

PermissionBuilder::PermissionBuilder(const QString& grantee, const QString& permission, const QString& state)
{
    record_.Grantee = grantee;
    record_.Permission = permission;
    record_.State = state;
    record_.Class = QStringLiteral("DATABASE");
}
PermissionBuilder& PermissionBuilder::OnDatabase()
{
    record_.Class = QStringLiteral("DATABASE");
    record_.Target.reset();
    record_.Column.reset();
    return Me();
}
PermissionBuilder& PermissionBuilder::OnObject(const QString& fullName, const std::optional<QString>& column)
{
    record_.Class = QStringLiteral("OBJECT_OR_COLUMN");
    record_.Target = fullName;
    record_.Column = column;
    return Me();
}
PermissionBuilder& PermissionBuilder::OnSchema(const QString& schema)
{
    record_.Class = QStringLiteral("SCHEMA");
    record_.Target = schema;
    record_.Column.reset();
    return Me();
}
PermissionBuilder& PermissionBuilder::WithGrantOption()
{
    record_.State = QStringLiteral("GRANT_WITH_GRANT_OPTION");
    return Me();
}
PermissionBuilder Grant(const QString& grantee, const QString& permission)
{
    return PermissionBuilder(grantee, permission, QStringLiteral("GRANT"));
}
PermissionBuilder Deny(const QString& grantee, const QString& permission)
{
    return PermissionBuilder(grantee, permission, QStringLiteral("DENY"));
}

DatabaseBuilder::DatabaseBuilder(const QString& server, const QString& database)
{
    record_.Server = server;
    record_.Database = database;
    record_.Properties = DatabaseProps();
    record_.Schemas = ListOf<SchemaInfo>({SchemaNamed(QStringLiteral("dbo"))});
}
DatabaseBuilder& DatabaseBuilder::Properties(const DatabaseProperties& properties)
{
    record_.Properties = properties;
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Schemas(std::initializer_list<SchemaInfo> schemas)
{
    record_.Schemas = ListOf(schemas);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Tables(std::initializer_list<TableInfo> tables)
{
    record_.Tables = ListOf(tables);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Views(std::initializer_list<ViewInfo> views)
{
    record_.Views = ListOf(views);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Routines(std::initializer_list<RoutineInfo> routines)
{
    record_.Routines = ListOf(routines);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Triggers(std::initializer_list<TriggerInfo> triggers)
{
    record_.Triggers = ListOf(triggers);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::UserTypes(std::initializer_list<UserTypeInfo> userTypes)
{
    record_.UserTypes = ListOf(userTypes);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Sequences(std::initializer_list<SequenceInfo> sequences)
{
    record_.Sequences = ListOf(sequences);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Synonyms(std::initializer_list<SynonymInfo> synonyms)
{
    record_.Synonyms = ListOf(synonyms);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Principals(std::initializer_list<PrincipalInfo> principals)
{
    record_.Principals = ListOf(principals);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Permissions(std::initializer_list<PermissionInfo> permissions)
{
    record_.Permissions = ListOf(permissions);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Dependencies(std::initializer_list<DependencyInfo> dependencies)
{
    record_.Dependencies = ListOf(dependencies);
    return Me();
}
DatabaseBuilder& DatabaseBuilder::Server(const std::optional<ServerInfo>& server)
{
    record_.ServerInfo = server;
    return Me();
}
DatabaseBuilder Database(const QString& server, const QString& database)
{
    return DatabaseBuilder(server, database);
}

} // namespace Tarnwick::Testing::SchemaBuilder
