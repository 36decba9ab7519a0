#include "sql/schema/SchemaCatalog.h"

#include "core/Exception.h"

#include <algorithm>

namespace Tarnwick::Sql::Schema::Reading {

namespace {

constexpr int DatabaseClass = 0;
constexpr int ObjectClass = 1;
constexpr int ParameterClass = 2;
constexpr int SchemaClass = 3;
constexpr int PrincipalClass = 4;
constexpr int TypeClass = 6;
constexpr int IndexClass = 7;
constexpr int TypeColumnClass = 8;

// SQL Server keeps at most 15,000 partitions of an index.
constexpr qint32 MostPartitions = 15'000;

template <typename T>
Core::SharedList<T> Hand(QList<T>&& list)
{
    return Core::SharedList<T>(std::move(list));
}

} // namespace

QString Catalog::Shared(QString text)
{
    const auto it = shared_.constFind(text);
    if (it != shared_.cend())
        return *it;
    shared_.insert(text);
    return text;
}

OptionalText Catalog::Shared(OptionalText text)
{
    return text ? OptionalText(Shared(std::move(*text))) : OptionalText();
}

void Catalog::AddTable(qint32 tableId, TableRow row)
{
    tables_.insert(tableId, std::move(row));
    tableIds_.append(tableId);
}

void Catalog::AddColumn(qint32 tableId, qint32 columnId, ColumnRow row)
{
    columns_.Add(tableId, {columnId, std::move(row)});
}

void Catalog::AddIndex(qint32 tableId, qint32 indexId, IndexRow row)
{
    if (row.Type == u"CLUSTERED" || row.Type == u"NONCLUSTERED")
        rowstoreIndexes_.insert(IndexKey(tableId, indexId));
    else if (row.Type == u"CLUSTERED COLUMNSTORE" || row.Type == u"NONCLUSTERED COLUMNSTORE")
        columnstoreIndexes_.insert(IndexKey(tableId, indexId));
    indexes_.Add(tableId, {indexId, std::move(row)});
}

void Catalog::AddIndexColumn(qint32 tableId, qint32 indexId, IndexColumn column, bool addedForPartitioning,
                             bool partitioning)
{
    const quint64 key = IndexKey(tableId, indexId);
    if (partitioning)
        partitionColumns_.insert(key, column.Name);
    if (addedForPartitioning && rowstoreIndexes_.contains(key))
        return;
    indexColumns_[key].append(std::move(column));
}

void Catalog::AddJsonPath(qint32 tableId, qint32 indexId, QString path)
{
    jsonPaths_[IndexKey(tableId, indexId)].append(std::move(path));
}

void Catalog::AddCompression(qint32 tableId, qint32 indexId, qint32 partition, QString compression,
                             qint32 partitions)
{
    if (partitions < 1 || partitions > MostPartitions || partition < 1 || partition > partitions)
        throw Core::InvalidOperationException(
            QStringLiteral("The catalog query returned a partition number out of range."));
    const quint64 key = IndexKey(tableId, indexId);
    QList<QString>& words = compression_[key];
    if (words.isEmpty())
        words.fill(columnstoreIndexes_.contains(key) ? QStringLiteral("COLUMNSTORE") : QStringLiteral("NONE"),
                   partitions);
    if (words.size() != partitions)
        throw Core::InvalidOperationException(
            QStringLiteral("The catalog query returned a partition number out of range."));
    words[partition - 1] = Shared(std::move(compression));
}

void Catalog::AddDroppedLedgerColumn(qint32 tableId, QString name)
{
    droppedLedgerColumns_[tableId].append(std::move(name));
}

void Catalog::AddStatisticsColumn(qint32 tableId, qint32 statisticsId, QString name, OptionalText filter,
                                  bool noRecompute, QString column)
{
    QList<StatisticsRow>& statistics = statistics_[tableId];
    if (statistics.isEmpty() || statistics.back().Id != statisticsId)
        statistics.append(StatisticsRow{statisticsId, std::move(name), std::move(filter), noRecompute, {}});
    statistics.back().Columns.append(std::move(column));
}

void Catalog::AddForeignKey(qint32 tableId, qint32 keyId, ForeignKeyRow row)
{
    foreignKeys_.Add(tableId, {keyId, std::move(row)});
}

void Catalog::AddForeignKeyColumn(qint32 keyId, QString column, QString referencedColumn)
{
    foreignKeyColumns_.Add(keyId, {std::move(column), std::move(referencedColumn)});
}

void Catalog::AddCheck(qint32 tableId, qint32 checkId, CheckConstraintInfo check)
{
    checks_.Add(tableId, {checkId, std::move(check)});
}

void Catalog::AddEdgeConnection(qint32 tableId, qint32 constraintId, EdgeConstraintRow row, EdgeConnection connection)
{
    auto& connections = edgeConnections_[constraintId];
    if (connections.isEmpty())
        edgeConstraints_.Add(tableId, {constraintId, std::move(row)});
    connections.append(std::move(connection));
}

void Catalog::AddModule(qint32 objectId, ModuleRow row)
{
    modules_.insert(objectId, std::move(row));
    moduleIds_.append(objectId);
}

void Catalog::AddModuleColumn(qint32 objectId, qint32 columnId, ColumnRow row)
{
    moduleColumns_.Add(objectId, {columnId, std::move(row)});
}

void Catalog::AddParameter(qint32 objectId, qint32 parameterId, ParameterRow row)
{
    parameters_.Add(objectId, {parameterId, std::move(row)});
}

void Catalog::AddExtendedProperty(PropertyKey key, QString name, PropertyValue value)
{
    value.Type = Shared(std::move(value.Type));
    if (name == u"MS_Description")
        descriptions_.insert(key, std::move(value));
    else if (name != u"microsoft_database_tools_support")
        properties_[key].append(ExtendedProperty{std::move(name), std::move(value)});
}

std::optional<PropertyValue> Catalog::Description(PropertyKey key) const
{
    const auto it = descriptions_.constFind(key);
    return it == descriptions_.cend() ? std::optional<PropertyValue>() : std::optional<PropertyValue>(*it);
}

Core::SharedList<ExtendedProperty> Catalog::TakeProperties(PropertyKey key)
{
    return Hand(properties_.take(key));
}

Core::SharedList<ColumnInfo> Catalog::ModuleColumns(qint32 objectId, std::optional<qint32> tableTypeId)
{
    const bool isTableType = tableTypeId.has_value();
    return Hand(moduleColumns_.TakeList<ColumnInfo>(objectId, [&](WithId<ColumnRow>&& filed) {
        auto& row = filed.Value;
        const PropertyKey key = isTableType ? PropertyKey{TypeColumnClass, *tableTypeId, filed.Id}
                                            : PropertyKey{ObjectClass, objectId, filed.Id};
        ColumnInfo column;
        column.Name = std::move(row.Name);
        column.Type = std::move(row.Type);
        column.Nullable = row.Nullable;
        column.IsIdentity = row.IsIdentity;
        column.Collation = std::move(row.Collation);
        if (isTableType) {
            column.IdentitySeed = std::move(row.IdentitySeed);
            column.IdentityIncrement = std::move(row.IdentityIncrement);
            column.Computed = std::move(row.Computed);
            column.IsPersisted = row.IsPersisted;
        }
        column.Description = Description(key);
        column.ExtendedProperties = TakeProperties(key);
        return column;
    }));
}

TableInfo Catalog::BuildTable(qint32 tableId, const TableRow& row)
{
    QList<ColumnInfo> columns = columns_.TakeList<ColumnInfo>(tableId, [&](WithId<ColumnRow>&& filed) {
        auto& c = filed.Value;
        const PropertyKey key{ObjectClass, tableId, filed.Id};
        OptionalText baseType = c.BaseType ? std::move(c.BaseType) : OptionalText(c.Type);
        ColumnInfo column{std::move(c.Name),
                          std::move(c.Type),
                          c.Nullable,
                          c.IsIdentity,
                          std::move(c.IdentitySeed),
                          std::move(c.IdentityIncrement),
                          std::move(c.Computed),
                          c.IsPersisted,
                          std::move(c.DefaultName),
                          std::move(c.Default),
                          std::move(c.Collation),
                          c.IsRowGuid,
                          c.IsSparse,
                          Description(key),
                          TakeProperties(key)};
        column.MaskingFunction = std::move(c.MaskingFunction);
        if (c.EncryptionKey)
            column.Encryption = ColumnEncryption{std::move(*c.EncryptionKey), c.EncryptionType.value_or(QString()),
                                                 c.EncryptionAlgorithm.value_or(QString())};
        column.BaseType = std::move(baseType);
        column.GeneratedAlways = std::move(c.GeneratedAlways);
        if (c.DefaultId) {
            const PropertyKey defaultKey{ObjectClass, *c.DefaultId, 0};
            column.DefaultDescription = Description(defaultKey);
            column.DefaultProperties = TakeProperties(defaultKey);
        }
        return column;
    });

    QList<IndexInfo> indexes = indexes_.TakeList<IndexInfo>(tableId, [&](WithId<IndexRow>&& filed) {
        auto& i = filed.Value;
        const quint64 key = IndexKey(tableId, filed.Id);
        IndexInfo index{std::move(i.Name), std::move(i.Type), i.IsUnique, i.IsPrimaryKey, i.IsUniqueConstraint,
                        i.IsDisabled, std::move(i.Filter), Hand(indexColumns_.take(key))};
        index.FillFactor = i.FillFactor;
        index.IsPadded = i.IsPadded;
        index.IgnoreDupKey = i.IgnoreDupKey;
        index.AllowRowLocks = i.AllowRowLocks;
        index.AllowPageLocks = i.AllowPageLocks;
        QList<QString> compression = compression_.take(key);
        const bool defaultOnly = std::all_of(compression.cbegin(), compression.cend(), [](const QString& word) {
            return word == u"NONE" || word == u"COLUMNSTORE";
        });
        if (!defaultOnly)
            index.Compression = Hand(std::move(compression));
        // Where the table's heap or clustered index is, the index is at home: only another
        // data space is the index's own.
        if (i.DataSpace && i.DataSpace != row.FileGroup) {
            index.DataSpace = std::move(i.DataSpace);
            const auto partitioning = partitionColumns_.constFind(key);
            if (partitioning != partitionColumns_.cend())
                index.PartitionColumn = *partitioning;
        }
        index.JsonPaths = Hand(jsonPaths_.take(key));
        index.VectorType = std::move(i.VectorType);
        index.VectorMetric = std::move(i.VectorMetric);
        const PropertyKey indexKey{IndexClass, tableId, filed.Id};
        index.Description = Description(indexKey);
        index.ExtendedProperties = TakeProperties(indexKey);
        if (i.KeyId) {
            const PropertyKey constraintKey{ObjectClass, *i.KeyId, 0};
            index.ConstraintDescription = Description(constraintKey);
            index.ConstraintProperties = TakeProperties(constraintKey);
        }
        return index;
    });

    QList<ForeignKeyInfo> foreignKeys =
        foreignKeys_.TakeList<ForeignKeyInfo>(tableId, [&](WithId<ForeignKeyRow>&& filed) {
            auto& k = filed.Value;
            QList<QString> from;
            QList<QString> to;
            foreignKeyColumns_.TakeEach(filed.Id, [&](NamePair&& pair) {
                from.append(std::move(pair.first));
                to.append(std::move(pair.second));
            });
            ForeignKeyInfo key{std::move(k.Name),      Hand(std::move(from)), std::move(k.ReferencedSchema),
                               std::move(k.ReferencedTable), Hand(std::move(to)),   std::move(k.OnDelete),
                               std::move(k.OnUpdate),  k.IsDisabled,          k.IsNotTrusted};
            const PropertyKey keyKey{ObjectClass, filed.Id, 0};
            key.Description = Description(keyKey);
            key.ExtendedProperties = TakeProperties(keyKey);
            return key;
        });

    QList<CheckConstraintInfo> checks =
        checks_.TakeList<CheckConstraintInfo>(tableId, [&](WithId<CheckConstraintInfo>&& filed) {
            CheckConstraintInfo check = std::move(filed.Value);
            const PropertyKey checkKey{ObjectClass, filed.Id, 0};
            check.Description = Description(checkKey);
            check.ExtendedProperties = TakeProperties(checkKey);
            return check;
        });

    QList<StatisticsInfo> statistics;
    for (StatisticsRow& s : statistics_.take(tableId))
        statistics.append(StatisticsInfo{std::move(s.Name), Hand(std::move(s.Columns)), std::move(s.Filter), s.NoRecompute});

    QList<EdgeConstraintInfo> edgeConstraints =
        edgeConstraints_.TakeList<EdgeConstraintInfo>(tableId, [&](WithId<EdgeConstraintRow>&& filed) {
            auto& e = filed.Value;
            return EdgeConstraintInfo{std::move(e.Name), Hand(edgeConnections_.take(filed.Id)), std::move(e.OnDelete),
                                      e.IsDisabled};
        });

    const PropertyKey key{ObjectClass, tableId, 0};
    TableInfo table{row.Schema,
                    row.Name,
                    row.Kind,
                    Description(key),
                    row.Created,
                    row.Modified,
                    row.FileGroup,
                    row.IsMemoryOptimized,
                    row.TemporalType,
                    row.HistoryTable,
                    row.External,
                    Hand(std::move(columns)),
                    Hand(std::move(indexes)),
                    Hand(std::move(foreignKeys)),
                    Hand(std::move(checks)),
                    Hand(std::move(edgeConstraints)),
                    TakeProperties(key),
                    std::nullopt,
                    row.LedgerType};
    const auto space = Space.constFind(tableId);
    if (space != Space.cend())
        table.Space = *space;
    table.Statistics = Hand(std::move(statistics));
    table.DroppedLedgerColumns = Hand(droppedLedgerColumns_.take(tableId));
    return table;
}

ViewInfo Catalog::BuildView(qint32 objectId, const ModuleRow& row)
{
    const PropertyKey key{ObjectClass, objectId, 0};
    return ViewInfo{row.Schema,
                    row.Name,
                    Description(key),
                    row.Created,
                    row.Modified,
                    row.Definition,
                    row.IsSchemaBound,
                    row.UsesAnsiNulls,
                    row.UsesQuotedIdentifier,
                    ModuleColumns(objectId, std::nullopt),
                    TakeProperties(key)};
}

RoutineInfo Catalog::BuildRoutine(qint32 objectId, const ModuleRow& row)
{
    OptionalText returnType;
    QList<ParameterInfo> parameters;
    parameters_.TakeEach(objectId, [&](WithId<ParameterRow>&& filed) {
        auto& p = filed.Value;
        if (filed.Id == 0) {
            if (!returnType)
                returnType = std::move(p.Type);
            return;
        }
        parameters.append(ParameterInfo{std::move(p.Name), std::move(p.Type), p.IsOutput, p.IsReadOnly,
                                        Description(PropertyKey{ParameterClass, objectId, filed.Id})});
    });
    const PropertyKey key{ObjectClass, objectId, 0};
    return RoutineInfo{row.Schema,
                       row.Name,
                       row.Kind,
                       Description(key),
                       row.Created,
                       row.Modified,
                       row.Definition,
                       row.IsSchemaBound,
                       row.UsesAnsiNulls,
                       row.UsesQuotedIdentifier,
                       row.ExecuteAs,
                       returnType,
                       Hand(std::move(parameters)),
                       ModuleColumns(objectId, std::nullopt),
                       TakeProperties(key)};
}

DatabaseSchema Catalog::Build(const QString& serverName)
{
    if (!Database)
        throw Core::InvalidOperationException(QStringLiteral("The catalog query did not return the database."));

    const PropertyKey databaseKey{DatabaseClass, 0, 0};
    DatabaseProperties properties{Database->Collation,
                                  Database->CompatibilityLevel,
                                  Database->RecoveryModel,
                                  Database->Created,
                                  Database->Edition,
                                  Database->ServiceObjective,
                                  Description(databaseKey),
                                  Hand(std::move(Files)),
                                  TakeProperties(databaseKey),
                                  Hand(std::move(Database->Options))};

    QList<SchemaInfo> schemas;
    schemas.reserve(Schemas.size());
    for (const auto& s : Schemas) {
        const PropertyKey key{SchemaClass, s.Id, 0};
        schemas.append(SchemaInfo{s.Name, s.Owner, Description(key), TakeProperties(key)});
    }

    QSet<QString> codeBearing;
    codeBearing.reserve(tableIds_.size() + moduleIds_.size() + Triggers.size());
    QList<TableInfo> tables;
    tables.reserve(tableIds_.size());
    for (const qint32 id : tableIds_) {
        tables.append(BuildTable(id, tables_[id]));
        codeBearing.insert(tables.back().FullName());
    }

    QList<ViewInfo> views;
    QList<RoutineInfo> routines;
    const auto viewCount = std::count_if(moduleIds_.cbegin(), moduleIds_.cend(),
                                         [&](qint32 id) { return modules_[id].Kind == u"VIEW"; });
    views.reserve(viewCount);
    routines.reserve(moduleIds_.size() - viewCount);
    for (const qint32 id : moduleIds_) {
        const ModuleRow& row = modules_[id];
        if (row.Kind == u"VIEW") {
            views.append(BuildView(id, row));
            codeBearing.insert(views.back().FullName());
        } else {
            routines.append(BuildRoutine(id, row));
            codeBearing.insert(routines.back().FullName());
        }
    }

    QList<TriggerInfo> triggers;
    triggers.reserve(Triggers.size());
    for (const auto& [id, t] : Triggers) {
        QList<QString> events;
        if (t.Events)
            events = t.Events->split(u',', Qt::KeepEmptyParts);
        triggers.append(TriggerInfo{t.Schema, t.Name, t.Parent, Hand(std::move(events)), t.IsInsteadOf, t.IsDisabled,
                                    t.Created, t.Modified, t.Definition,
                                    Description(PropertyKey{ObjectClass, id, 0})});
        codeBearing.insert(triggers.back().FullName());
    }

    QList<UserTypeInfo> userTypes;
    userTypes.reserve(UserTypes.size());
    for (const auto& [id, u] : UserTypes)
        userTypes.append(UserTypeInfo{u.Schema, u.Name, u.IsTableType, u.BaseType, u.Nullable,
                                      u.TableObjectId ? ModuleColumns(*u.TableObjectId, id)
                                                      : Core::SharedList<ColumnInfo>(),
                                      Description(PropertyKey{TypeClass, id, 0})});

    QList<SequenceInfo> sequences;
    sequences.reserve(Sequences.size());
    for (const auto& [id, s] : Sequences)
        sequences.append(SequenceInfo{s.Schema, s.Name, s.Type, s.Start, s.Increment, s.Minimum, s.Maximum,
                                      s.IsCycling, s.Cache, Description(PropertyKey{ObjectClass, id, 0})});

    QList<SynonymInfo> synonyms;
    synonyms.reserve(Synonyms.size());
    for (const auto& [id, s] : Synonyms)
        synonyms.append(SynonymInfo{s.Schema, s.Name, s.Target, Description(PropertyKey{ObjectClass, id, 0})});

    QList<PrincipalInfo> principals;
    principals.reserve(Principals.size());
    for (const auto& [id, p] : Principals) {
        QList<QString> memberOf;
        QList<QString> members;
        for (const auto& [role, member] : Memberships) {
            if (member == p.Name)
                memberOf.append(role);
            if (role == p.Name)
                members.append(member);
        }
        PrincipalInfo principal{p.Name,    p.Type, p.DefaultSchema, p.AuthenticationType, p.Created,
                                Hand(std::move(memberOf)), Hand(std::move(members)),
                                Description(PropertyKey{PrincipalClass, id, 0})};
        principal.Login = p.Login;
        principals.append(std::move(principal));
    }

    // Filtered where they stand: the rows kept, in order, are the model's list.
    Dependencies.removeIf([&](const DependencyInfo& d) { return !codeBearing.contains(d.Referencing); });

    return DatabaseSchema{serverName,
                          Database->Name,
                          std::move(properties),
                          Hand(std::move(schemas)),
                          Hand(std::move(tables)),
                          Hand(std::move(views)),
                          Hand(std::move(routines)),
                          Hand(std::move(triggers)),
                          Hand(std::move(userTypes)),
                          Hand(std::move(sequences)),
                          Hand(std::move(synonyms)),
                          Hand(std::move(principals)),
                          Hand(std::move(Permissions)),
                          Hand(std::move(Dependencies)),
                          std::nullopt};
}

} // namespace Tarnwick::Sql::Schema::Reading
