#pragma once

// What the rows of one catalogue read have said so far, filed under the objects they
// belong to, and the assembly of the model from it. Only the catalogue reader uses this.

#include "sql/schema/DatabaseSchema.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace Tarnwick::Sql::Schema::Reading {

using Core::OptionalText;

struct DatabaseRow {
    QString Name;
    QString Collation;
    int CompatibilityLevel = 0;
    QString RecoveryModel;
    QDateTime Created;
    OptionalText Edition;
    OptionalText ServiceObjective;
    QList<DatabaseOption> Options;
};

struct SchemaRow {
    qint32 Id = 0;
    QString Name;
    QString Owner;
};

struct TableRow {
    QString Schema;
    QString Name;
    TableKind Kind = TableKind::Table;
    QDateTime Created;
    QDateTime Modified;
    OptionalText FileGroup;
    bool IsMemoryOptimized = false;
    QString TemporalType;
    OptionalText HistoryTable;
    std::optional<ExternalTableInfo> External;
    OptionalText LedgerType;
};

struct ColumnRow {
    QString Name;
    QString Type;
    bool Nullable = false;
    bool IsIdentity = false;
    OptionalText IdentitySeed;
    OptionalText IdentityIncrement;
    OptionalText Computed;
    bool IsPersisted = false;
    OptionalText DefaultName;
    OptionalText Default;
    OptionalText Collation;
    bool IsRowGuid = false;
    bool IsSparse = false;
    OptionalText MaskingFunction;
    OptionalText EncryptionType;
    OptionalText EncryptionAlgorithm;
    OptionalText EncryptionKey;
    OptionalText BaseType;
    OptionalText GeneratedAlways;
    // The default constraint's object id, under which its properties are.
    std::optional<qint32> DefaultId{};
};

struct IndexRow {
    QString Name;
    QString Type;
    bool IsUnique = false;
    bool IsPrimaryKey = false;
    bool IsUniqueConstraint = false;
    bool IsDisabled = false;
    OptionalText Filter;
    int FillFactor = 0;
    bool IsPadded = false;
    bool IgnoreDupKey = false;
    bool AllowRowLocks = true;
    bool AllowPageLocks = true;
    // The index's filegroup or partition scheme.
    OptionalText DataSpace{};
    // The primary key's or unique constraint's object id, under which its properties are.
    std::optional<qint32> KeyId{};
    OptionalText VectorType{};
    OptionalText VectorMetric{};
};

// One user's statistics as its rows arrive, a column per row.
struct StatisticsRow {
    qint32 Id = 0;
    QString Name;
    OptionalText Filter;
    bool NoRecompute = false;
    QList<QString> Columns;
};

struct ForeignKeyRow {
    QString Name;
    QString ReferencedSchema;
    QString ReferencedTable;
    QString OnDelete;
    QString OnUpdate;
    bool IsDisabled = false;
    bool IsNotTrusted = false;
};

struct EdgeConstraintRow {
    QString Name;
    QString OnDelete;
    bool IsDisabled = false;
};

struct ModuleRow {
    QString Schema;
    QString Name;
    QString Kind;
    QDateTime Created;
    QDateTime Modified;
    OptionalText Definition;
    bool IsSchemaBound = false;
    bool UsesAnsiNulls = false;
    bool UsesQuotedIdentifier = false;
    OptionalText ExecuteAs;
};

struct ParameterRow {
    QString Name;
    QString Type;
    bool IsOutput = false;
    bool IsReadOnly = false;
};

struct TriggerRow {
    OptionalText Schema;
    QString Name;
    OptionalText Parent;
    bool IsInsteadOf = false;
    bool IsDisabled = false;
    QDateTime Created;
    QDateTime Modified;
    OptionalText Definition;
    OptionalText Events;
};

struct UserTypeRow {
    QString Schema;
    QString Name;
    bool IsTableType = false;
    OptionalText BaseType;
    bool Nullable = false;
    std::optional<qint32> TableObjectId;
};

struct SequenceRow {
    QString Schema;
    QString Name;
    QString Type;
    QString Start;
    QString Increment;
    QString Minimum;
    QString Maximum;
    bool IsCycling = false;
    OptionalText Cache;
};

struct SynonymRow {
    QString Schema;
    QString Name;
    QString Target;
};

struct PrincipalRow {
    QString Name;
    QString Type;
    OptionalText DefaultSchema;
    OptionalText AuthenticationType;
    QDateTime Created;
    OptionalText Login;
};

// A row with the id it was filed under (a column, index, key, parameter or object id).
template <typename Row>
struct WithId {
    qint32 Id = 0;
    Row Value;
};

// Where an extended property hangs: (class, major id, minor id) as SQL Server numbers them.
struct PropertyKey {
    int Class = 0;
    qint32 Major = 0;
    qint32 Minor = 0;
    friend bool operator==(const PropertyKey&, const PropertyKey&) = default;
    friend size_t qHash(const PropertyKey& k, size_t seed = 0) noexcept { return qHashMulti(seed, k.Class, k.Major, k.Minor); }
};

using NamePair = std::pair<QString, QString>;

// Rows filed under keys, each key's rows in the order they arrived. The rows live in one
// store of fixed-size blocks and each key chains its own, so filing a row makes no list
// per key, and no row is moved or copied once stored.
template <typename Key, typename Row>
class FiledRows {
public:
    void Add(const Key& key, Row row)
    {
        if (blocks_.empty() || blocks_.back().Entries.size() == BlockSize) {
            blocks_.emplace_back();
            blocks_.back().Entries.reserve(BlockSize);
        }
        const qint32 at = stored_++;
        blocks_.back().Entries.push_back(Entry{std::move(row), -1});
        Chain& chain = chains_[key];
        if (chain.Count == 0)
            chain.First = at;
        else
            Slot(chain.Last).Next = at;
        chain.Last = at;
        ++chain.Count;
    }

    bool Contains(const Key& key) const { return chains_.contains(key); }

    // Hands the rows under the key to `take` in order, as rvalues; the key is forgotten.
    // Gives how many there were.
    template <typename Take>
    qsizetype TakeEach(const Key& key, Take&& take)
    {
        const Chain chain = chains_.take(key);
        for (qint32 at = chain.First, left = chain.Count; left > 0; --left) {
            Entry& entry = Slot(at);
            take(std::move(entry.Value));
            const qint32 next = entry.Next;
            Taken(at);
            at = next;
        }
        return chain.Count;
    }

    // The rows under the key made into a list of `Out` by `make`, in order.
    template <typename Out, typename Make>
    QList<Out> TakeList(const Key& key, Make&& make)
    {
        QList<Out> list;
        const auto it = chains_.constFind(key);
        if (it == chains_.cend())
            return list;
        list.reserve(it->Count);
        TakeEach(key, [&](Row&& row) { list.append(make(std::move(row))); });
        return list;
    }

private:
    static constexpr qint32 BlockBits = 7;
    static constexpr std::size_t BlockSize = std::size_t(1) << BlockBits;

    struct Entry {
        Row Value;
        qint32 Next;
    };
    struct Chain {
        qint32 First = 0;
        qint32 Last = 0;
        qint32 Count = 0;
    };
    struct Block {
        std::vector<Entry> Entries;
        std::size_t Taken = 0;
    };

    Entry& Slot(qint32 at) { return blocks_[std::size_t(at >> BlockBits)].Entries[std::size_t(at) & (BlockSize - 1)]; }

    // A full block whose rows have all been taken is given back at once, so the rows
    // and the model they become are not all held together.
    void Taken(qint32 at)
    {
        Block& block = blocks_[std::size_t(at >> BlockBits)];
        if (++block.Taken == BlockSize)
            std::vector<Entry>().swap(block.Entries);
    }

    std::vector<Block> blocks_;
    qint32 stored_ = 0;
    QHash<Key, Chain> chains_;
};

class Catalog {
public:
    std::optional<DatabaseRow> Database;
    QList<DatabaseFile> Files;
    QList<SchemaRow> Schemas;
    QList<WithId<TriggerRow>> Triggers;
    QList<WithId<UserTypeRow>> UserTypes;
    QList<WithId<SequenceRow>> Sequences;
    QList<WithId<SynonymRow>> Synonyms;
    QList<WithId<PrincipalRow>> Principals;
    // (role, member), by role name and then member name.
    QList<NamePair> Memberships;
    QList<PermissionInfo> Permissions;
    QList<DependencyInfo> Dependencies;
    QHash<qint32, TableSpace> Space;

    // The one copy kept of a text that repeats from row to row (a type, a collation, a
    // schema's name, a catalogue word), so the model holds it once instead of per row.
    QString Shared(QString text);
    OptionalText Shared(OptionalText text);

    void AddTable(qint32 tableId, TableRow row);
    void AddColumn(qint32 tableId, qint32 columnId, ColumnRow row);
    void AddIndex(qint32 tableId, qint32 indexId, IndexRow row);
    // A partitioning column SQL Server added to a rowstore index on its own (no key
    // ordinal, not included) is not one of the index's columns: it is left out. The
    // partitioning column, named or added, is kept as the index's.
    void AddIndexColumn(qint32 tableId, qint32 indexId, IndexColumn column, bool addedForPartitioning,
                        bool partitioning);
    void AddForeignKey(qint32 tableId, qint32 keyId, ForeignKeyRow row);
    void AddForeignKeyColumn(qint32 keyId, QString column, QString referencedColumn);
    void AddCheck(qint32 tableId, qint32 checkId, CheckConstraintInfo check);
    // The constraint is filed with its first clause; every clause adds a connection.
    void AddEdgeConnection(qint32 tableId, qint32 constraintId, EdgeConstraintRow row, EdgeConnection connection);
    void AddModule(qint32 objectId, ModuleRow row);
    void AddModuleColumn(qint32 objectId, qint32 columnId, ColumnRow row);
    void AddParameter(qint32 objectId, qint32 parameterId, ParameterRow row);
    // "MS_Description" becomes the description, the tools' marker is dropped, anything
    // else is listed with its value.
    void AddExtendedProperty(PropertyKey key, QString name, PropertyValue value);
    // A ledger table's dropped column, which SQL Server keeps and the model does not list.
    void AddDroppedLedgerColumn(qint32 tableId, QString name);
    // One column of a user's statistics; the rows of one statistics come one after another.
    void AddStatisticsColumn(qint32 tableId, qint32 statisticsId, QString name, OptionalText filter, bool noRecompute,
                             QString column);
    void AddJsonPath(qint32 tableId, qint32 indexId, QString path);
    // A partition of an index whose compression is not the default, and how many
    // partitions the index has. Fails on a partition SQL Server cannot have.
    void AddCompression(qint32 tableId, qint32 indexId, qint32 partition, QString compression, qint32 partitions);

    // The model. Lists filed here are handed over, not copied, so Build runs once.
    DatabaseSchema Build(const QString& serverName);

private:
    static quint64 IndexKey(qint32 tableId, qint32 indexId)
    {
        return (quint64(quint32(tableId)) << 32) | quint32(indexId);
    }

    std::optional<PropertyValue> Description(PropertyKey key) const;
    Core::SharedList<ExtendedProperty> TakeProperties(PropertyKey key);
    // Table types keep identity seeds and computed columns; views and functions do not.
    // A table type's columns carry their properties under the type (class 8, the type's
    // id), a view's or function's under the object.
    Core::SharedList<ColumnInfo> ModuleColumns(qint32 objectId, std::optional<qint32> tableTypeId);
    TableInfo BuildTable(qint32 tableId, const TableRow& row);
    ViewInfo BuildView(qint32 objectId, const ModuleRow& row);
    RoutineInfo BuildRoutine(qint32 objectId, const ModuleRow& row);

    QHash<qint32, TableRow> tables_;
    QList<qint32> tableIds_;
    // Lists that become part of the model as they are stay lists; rows that are made into
    // model records are filed.
    FiledRows<qint32, WithId<ColumnRow>> columns_;
    FiledRows<qint32, WithId<IndexRow>> indexes_;
    QHash<quint64, QList<IndexColumn>> indexColumns_;
    // The clustered and nonclustered (rowstore) indexes, and the columnstore ones, by IndexKey.
    QSet<quint64> rowstoreIndexes_;
    QSet<quint64> columnstoreIndexes_;
    // The partitioning column of an index on a partition scheme, by IndexKey.
    QHash<quint64, QString> partitionColumns_;
    QHash<quint64, QList<QString>> jsonPaths_;
    QHash<quint64, QList<QString>> compression_;
    FiledRows<qint32, WithId<ForeignKeyRow>> foreignKeys_;
    FiledRows<qint32, NamePair> foreignKeyColumns_;
    FiledRows<qint32, WithId<CheckConstraintInfo>> checks_;
    QHash<qint32, QList<QString>> droppedLedgerColumns_;
    QHash<qint32, QList<StatisticsRow>> statistics_;
    FiledRows<qint32, WithId<EdgeConstraintRow>> edgeConstraints_;
    QHash<qint32, QList<EdgeConnection>> edgeConnections_;
    QHash<qint32, ModuleRow> modules_;
    QList<qint32> moduleIds_;
    FiledRows<qint32, WithId<ColumnRow>> moduleColumns_;
    FiledRows<qint32, WithId<ParameterRow>> parameters_;
    QSet<QString> shared_;
    QHash<PropertyKey, PropertyValue> descriptions_;
    QHash<PropertyKey, QList<ExtendedProperty>> properties_;
};

} // namespace Tarnwick::Sql::Schema::Reading
