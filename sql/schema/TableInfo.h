#pragma once

#include "sql/schema/ColumnInfo.h"
#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// What sort of table a TableInfo is.
enum class TableKind : qint32 {
    Table = 0,
    Node = 1,
    Edge = 2,
    External = 3,
    FileTable = 4,
};

// The member name ("Table", "Node", ...), or the number for a value outside the set.
QString ToString(TableKind kind);

// One column of an index. The hidden graph columns are named "$node_id", "$edge_id",
// "$from_id" and "$to_id".
struct IndexColumn {
    QString Name;
    bool IsDescending = false;
    bool IsIncluded = false;

    QString ToString() const;
    friend bool operator==(const IndexColumn&, const IndexColumn&) = default;
    friend size_t qHash(const IndexColumn& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.IsDescending, r.IsIncluded);
    }
};

// One index, primary key or unique constraint.
struct IndexInfo {
    QString Name;
    // The catalogue's index type word, such as "CLUSTERED" or "NONCLUSTERED HASH".
    QString Type;
    bool IsUnique = false;
    bool IsPrimaryKey = false;
    bool IsUniqueConstraint = false;
    bool IsDisabled = false;
    std::optional<QString> Filter;
    // The key columns in key order, then the included columns.
    Core::SharedList<IndexColumn> Columns;

    // Set after construction: how the index is stored, as a rebuild must make it again.
    // The defaults are SQL Server's. Options of a rowstore index only; a columnstore
    // index reads no locks and no fill factor.
    // FILLFACTOR; 0 is the server's default.
    int FillFactor = 0;
    bool IsPadded = false;
    bool IgnoreDupKey = false;
    bool AllowRowLocks = true;
    bool AllowPageLocks = true;
    // The compression word of each partition in partition order ("NONE", "ROW", "PAGE",
    // "COLUMNSTORE_ARCHIVE"); empty when every partition has the type's default (NONE, or
    // COLUMNSTORE for a columnstore index).
    Core::SharedList<QString> Compression{};
    // The filegroup or partition scheme of the index when it is not its table's; absent
    // when the index lives where its table does (always so for a clustered index).
    std::optional<QString> DataSpace{};
    // The partitioning column, when DataSpace is a partition scheme.
    std::optional<QString> PartitionColumn{};
    // A JSON index's SQL/JSON paths, in path order.
    Core::SharedList<QString> JsonPaths{};
    // A vector index's distance metric ("cosine") and index type ("DiskANN").
    std::optional<QString> VectorMetric{};
    std::optional<QString> VectorType{};
    // The index's own description and extended properties (class 7, level 2 INDEX).
    std::optional<PropertyValue> Description{};
    Core::SharedList<ExtendedProperty> ExtendedProperties{};
    // A primary key's or unique constraint's: those of the constraint (level 2
    // CONSTRAINT), which are not the index's.
    std::optional<PropertyValue> ConstraintDescription{};
    Core::SharedList<ExtendedProperty> ConstraintProperties{};

    // The entries that are not included, in list order; made anew on every call.
    QList<IndexColumn> KeyColumns() const;
    // The included entries, in list order; made anew on every call.
    QList<IndexColumn> IncludedColumns() const;
    // Type starts with "CLUSTERED", case-sensitively.
    bool IsClustered() const noexcept;

    QString ToString() const;
    friend bool operator==(const IndexInfo&, const IndexInfo&) = default;
    friend size_t qHash(const IndexInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Type, r.IsUnique, r.IsPrimaryKey, r.IsUniqueConstraint,
                                   r.IsDisabled, r.Filter, r.Columns, r.FillFactor, r.IsPadded, r.IgnoreDupKey,
                                   r.AllowRowLocks, r.AllowPageLocks, r.Compression, r.DataSpace, r.PartitionColumn,
                                   r.JsonPaths, r.VectorMetric, r.VectorType, r.Description, r.ExtendedProperties,
                                   r.ConstraintDescription, r.ConstraintProperties);
    }
};

// One foreign key.
struct ForeignKeyInfo {
    QString Name;
    // The referencing columns in the key's order.
    Core::SharedList<QString> Columns;
    QString ReferencedSchema;
    QString ReferencedTable;
    // Pairwise with Columns.
    Core::SharedList<QString> ReferencedColumns;
    // The catalogue's referential action words; "NO_ACTION" means no action.
    QString OnDelete;
    QString OnUpdate;
    bool IsDisabled = false;
    bool IsNotTrusted = false;

    // Set after construction: the key's description and extended properties.
    std::optional<PropertyValue> Description{};
    Core::SharedList<ExtendedProperty> ExtendedProperties{};

    QString ReferencedFullName() const { return ReferencedSchema + u'.' + ReferencedTable; }

    QString ToString() const;
    friend bool operator==(const ForeignKeyInfo&, const ForeignKeyInfo&) = default;
    friend size_t qHash(const ForeignKeyInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Columns, r.ReferencedSchema, r.ReferencedTable,
                                   r.ReferencedColumns, r.OnDelete, r.OnUpdate, r.IsDisabled, r.IsNotTrusted,
                                   r.Description, r.ExtendedProperties);
    }
};

// One check constraint.
struct CheckConstraintInfo {
    QString Name;
    // The column of a column-level check; absent for a table-level one.
    std::optional<QString> Column;
    // The expression exactly as the catalogue stores it.
    QString Definition;
    bool IsDisabled = false;

    // Set after construction. A check that is on but was not checked against the rows
    // there were (added or enabled WITH NOCHECK); a disabled check is never trusted.
    bool IsNotTrusted = false;
    // The constraint's description and extended properties.
    std::optional<PropertyValue> Description{};
    Core::SharedList<ExtendedProperty> ExtendedProperties{};

    QString ToString() const;
    friend bool operator==(const CheckConstraintInfo&, const CheckConstraintInfo&) = default;
    friend size_t qHash(const CheckConstraintInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Column, r.Definition, r.IsDisabled, r.IsNotTrusted, r.Description,
                                   r.ExtendedProperties);
    }
};

// Statistics a user made on columns of a table (CREATE STATISTICS), which no index
// keeps; SQL Server refuses to drop or alter a column they cover.
struct StatisticsInfo {
    QString Name;
    // In the statistics' column order.
    Core::SharedList<QString> Columns;
    // The filter predicate of filtered statistics.
    std::optional<QString> Filter;
    // Made WITH NORECOMPUTE: SQL Server does not update them by itself.
    bool NoRecompute = false;

    QString ToString() const;
    friend bool operator==(const StatisticsInfo&, const StatisticsInfo&) = default;
    friend size_t qHash(const StatisticsInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Columns, r.Filter, r.NoRecompute);
    }
};

// The rows and space of a table.
struct TableSpace {
    qint64 Rows = 0;
    qint64 ReservedKb = 0;
    qint64 UsedKb = 0;
    qint64 DataKb = 0;

    qint64 IndexKb() const noexcept { return UsedKb - DataKb > 0 ? UsedKb - DataKb : 0; }
    qint64 UnusedKb() const noexcept { return ReservedKb - UsedKb > 0 ? ReservedKb - UsedKb : 0; }

    QString ToString() const;
    friend bool operator==(const TableSpace&, const TableSpace&) = default;
    friend size_t qHash(const TableSpace& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Rows, r.ReservedKb, r.UsedKb, r.DataKb);
    }
};

// The definition of an external table.
struct ExternalTableInfo {
    // The external data source's name.
    QString DataSource;
    std::optional<QString> Location;
    // The external file format's name.
    std::optional<QString> FileFormat;
    std::optional<QString> RemoteSchema;
    std::optional<QString> RemoteObject;

    QString ToString() const;
    friend bool operator==(const ExternalTableInfo&, const ExternalTableInfo&) = default;
    friend size_t qHash(const ExternalTableInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.DataSource, r.Location, r.FileFormat, r.RemoteSchema, r.RemoteObject);
    }
};

// One clause of an edge constraint: the node tables an edge may connect.
struct EdgeConnection {
    QString FromSchema;
    QString FromTable;
    QString ToSchema;
    QString ToTable;

    QString FromFullName() const { return FromSchema + u'.' + FromTable; }
    QString ToFullName() const { return ToSchema + u'.' + ToTable; }

    QString ToString() const;
    friend bool operator==(const EdgeConnection&, const EdgeConnection&) = default;
    friend size_t qHash(const EdgeConnection& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.FromSchema, r.FromTable, r.ToSchema, r.ToTable);
    }
};

// One edge constraint of an edge table.
struct EdgeConstraintInfo {
    QString Name;
    // In clause order.
    Core::SharedList<EdgeConnection> Connections;
    // The catalogue's referential action word; "NO_ACTION" means no action.
    QString OnDelete;
    bool IsDisabled = false;

    QString ToString() const;
    friend bool operator==(const EdgeConstraintInfo&, const EdgeConstraintInfo&) = default;
    friend size_t qHash(const EdgeConstraintInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Connections, r.OnDelete, r.IsDisabled);
    }
};

// One user table with everything that belongs to it.
struct TableInfo {
    QString Schema;
    QString Name;
    TableKind Kind = TableKind::Table;
    std::optional<PropertyValue> Description;
    QDateTime Created;
    QDateTime Modified;
    // The data space of the heap or clustered index.
    std::optional<QString> FileGroup;
    bool IsMemoryOptimized = false;
    // "SYSTEM_VERSIONED_TEMPORAL_TABLE" marks a system-versioned table.
    std::optional<QString> TemporalType;
    // The full name of the history table of a system-versioned table.
    std::optional<QString> HistoryTable;
    // Set for an external table only.
    std::optional<ExternalTableInfo> External;
    // In column order, without the hidden graph columns.
    Core::SharedList<ColumnInfo> Columns;
    // The primary key first, the rest by name.
    Core::SharedList<IndexInfo> Indexes;
    Core::SharedList<ForeignKeyInfo> ForeignKeys;
    Core::SharedList<CheckConstraintInfo> CheckConstraints;
    Core::SharedList<EdgeConstraintInfo> EdgeConstraints;
    // Every extended property but the description.
    Core::SharedList<ExtendedProperty> ExtendedProperties;

    // Set after construction; absent when not read.
    std::optional<TableSpace> Space{};
    // Set after construction for a ledger table: "UPDATABLE_LEDGER_TABLE" or
    // "APPEND_ONLY_LEDGER_TABLE", as the catalogue words it; absent otherwise.
    std::optional<QString> LedgerType{};
    // Set after construction: the statistics users made on the table's columns, by name.
    Core::SharedList<StatisticsInfo> Statistics{};
    // Set after construction: the names of a ledger table's dropped columns, which SQL
    // Server keeps for the ledger and are not among Columns.
    Core::SharedList<QString> DroppedLedgerColumns{};

    QString FullName() const { return Schema + u'.' + Name; }
    // The first index flagged as primary key, or none.
    std::optional<IndexInfo> PrimaryKey() const;

    QString ToString() const;
    friend bool operator==(const TableInfo&, const TableInfo&) = default;
    friend size_t qHash(const TableInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Kind, r.Description, r.Created, r.Modified,
                                   r.FileGroup, r.IsMemoryOptimized, r.TemporalType, r.HistoryTable, r.External,
                                   r.Columns, r.Indexes, r.ForeignKeys, r.CheckConstraints, r.EdgeConstraints,
                                   r.ExtendedProperties, r.Space, r.LedgerType, r.Statistics, r.DroppedLedgerColumns);
    }
};

} // namespace Tarnwick::Sql::Schema
