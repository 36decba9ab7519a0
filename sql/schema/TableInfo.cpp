#include "sql/schema/TableInfo.h"

namespace Tarnwick::Sql::Schema {

QString ToString(TableKind kind)
{
    switch (kind) {
    case TableKind::Table:
        return QStringLiteral("Table");
    case TableKind::Node:
        return QStringLiteral("Node");
    case TableKind::Edge:
        return QStringLiteral("Edge");
    case TableKind::External:
        return QStringLiteral("External");
    case TableKind::FileTable:
        return QStringLiteral("FileTable");
    }
    return QString::number(static_cast<qint32>(kind));
}

QString IndexColumn::ToString() const
{
    return Core::RecordText(u"IndexColumn")
        .Add(u"Name", Name)
        .Add(u"IsDescending", IsDescending)
        .Add(u"IsIncluded", IsIncluded)
        .ToString();
}

namespace {

QList<IndexColumn> ColumnsIncluded(const Core::SharedList<IndexColumn>& columns, bool included)
{
    QList<IndexColumn> chosen;
    for (const IndexColumn& column : columns)
        if (column.IsIncluded == included)
            chosen.append(column);
    return chosen;
}

} // namespace

QList<IndexColumn> IndexInfo::KeyColumns() const
{
    return ColumnsIncluded(Columns, false);
}

QList<IndexColumn> IndexInfo::IncludedColumns() const
{
    return ColumnsIncluded(Columns, true);
}

bool IndexInfo::IsClustered() const noexcept
{
    return Type.startsWith(u"CLUSTERED");
}

QString IndexInfo::ToString() const
{
    return Core::RecordText(u"IndexInfo")
        .Add(u"Name", Name)
        .Add(u"Type", Type)
        .Add(u"IsUnique", IsUnique)
        .Add(u"IsPrimaryKey", IsPrimaryKey)
        .Add(u"IsUniqueConstraint", IsUniqueConstraint)
        .Add(u"IsDisabled", IsDisabled)
        .Add(u"Filter", Filter)
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"FillFactor", FillFactor)
        .Add(u"IsPadded", IsPadded)
        .Add(u"IgnoreDupKey", IgnoreDupKey)
        .Add(u"AllowRowLocks", AllowRowLocks)
        .Add(u"AllowPageLocks", AllowPageLocks)
        .Add(u"Compression", Detail::ListText(Compression))
        .Add(u"DataSpace", DataSpace)
        .Add(u"PartitionColumn", PartitionColumn)
        .Add(u"JsonPaths", Detail::ListText(JsonPaths))
        .Add(u"VectorMetric", VectorMetric)
        .Add(u"VectorType", VectorType)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"ConstraintDescription", Detail::ValueText(ConstraintDescription))
        .Add(u"ConstraintProperties", Detail::ListText(ConstraintProperties))
        .Add(u"KeyColumns", Detail::ListText(KeyColumns()))
        .Add(u"IncludedColumns", Detail::ListText(IncludedColumns()))
        .Add(u"IsClustered", IsClustered())
        .ToString();
}

QString ForeignKeyInfo::ToString() const
{
    return Core::RecordText(u"ForeignKeyInfo")
        .Add(u"Name", Name)
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"ReferencedSchema", ReferencedSchema)
        .Add(u"ReferencedTable", ReferencedTable)
        .Add(u"ReferencedColumns", Detail::ListText(ReferencedColumns))
        .Add(u"OnDelete", OnDelete)
        .Add(u"OnUpdate", OnUpdate)
        .Add(u"IsDisabled", IsDisabled)
        .Add(u"IsNotTrusted", IsNotTrusted)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"ReferencedFullName", ReferencedFullName())
        .ToString();
}

QString CheckConstraintInfo::ToString() const
{
    return Core::RecordText(u"CheckConstraintInfo")
        .Add(u"Name", Name)
        .Add(u"Column", Column)
        .Add(u"Definition", Definition)
        .Add(u"IsDisabled", IsDisabled)
        .Add(u"IsNotTrusted", IsNotTrusted)
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .ToString();
}

QString StatisticsInfo::ToString() const
{
    return Core::RecordText(u"StatisticsInfo")
        .Add(u"Name", Name)
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"Filter", Filter)
        .Add(u"NoRecompute", NoRecompute)
        .ToString();
}

QString TableSpace::ToString() const
{
    return Core::RecordText(u"TableSpace")
        .Add(u"Rows", Rows)
        .Add(u"ReservedKb", ReservedKb)
        .Add(u"UsedKb", UsedKb)
        .Add(u"DataKb", DataKb)
        .Add(u"IndexKb", IndexKb())
        .Add(u"UnusedKb", UnusedKb())
        .ToString();
}

QString ExternalTableInfo::ToString() const
{
    return Core::RecordText(u"ExternalTableInfo")
        .Add(u"DataSource", DataSource)
        .Add(u"Location", Location)
        .Add(u"FileFormat", FileFormat)
        .Add(u"RemoteSchema", RemoteSchema)
        .Add(u"RemoteObject", RemoteObject)
        .ToString();
}

QString EdgeConnection::ToString() const
{
    return Core::RecordText(u"EdgeConnection")
        .Add(u"FromSchema", FromSchema)
        .Add(u"FromTable", FromTable)
        .Add(u"ToSchema", ToSchema)
        .Add(u"ToTable", ToTable)
        .Add(u"FromFullName", FromFullName())
        .Add(u"ToFullName", ToFullName())
        .ToString();
}

QString EdgeConstraintInfo::ToString() const
{
    return Core::RecordText(u"EdgeConstraintInfo")
        .Add(u"Name", Name)
        .Add(u"Connections", Detail::ListText(Connections))
        .Add(u"OnDelete", OnDelete)
        .Add(u"IsDisabled", IsDisabled)
        .ToString();
}

std::optional<IndexInfo> TableInfo::PrimaryKey() const
{
    for (const IndexInfo& index : Indexes)
        if (index.IsPrimaryKey)
            return index;
    return std::nullopt;
}

QString TableInfo::ToString() const
{
    return Core::RecordText(u"TableInfo")
        .Add(u"Schema", Schema)
        .Add(u"Name", Name)
        .Add(u"Kind", Tarnwick::Sql::Schema::ToString(Kind))
        .Add(u"Description", Detail::ValueText(Description))
        .Add(u"Created", Detail::DateText(Created))
        .Add(u"Modified", Detail::DateText(Modified))
        .Add(u"FileGroup", FileGroup)
        .Add(u"IsMemoryOptimized", IsMemoryOptimized)
        .Add(u"TemporalType", TemporalType)
        .Add(u"HistoryTable", HistoryTable)
        .Add(u"External", Detail::OptionalRecordText(External))
        .Add(u"Columns", Detail::ListText(Columns))
        .Add(u"Indexes", Detail::ListText(Indexes))
        .Add(u"ForeignKeys", Detail::ListText(ForeignKeys))
        .Add(u"CheckConstraints", Detail::ListText(CheckConstraints))
        .Add(u"EdgeConstraints", Detail::ListText(EdgeConstraints))
        .Add(u"ExtendedProperties", Detail::ListText(ExtendedProperties))
        .Add(u"FullName", FullName())
        .Add(u"PrimaryKey", Detail::OptionalRecordText(PrimaryKey()))
        .Add(u"Space", Detail::OptionalRecordText(Space))
        .Add(u"LedgerType", LedgerType)
        .Add(u"Statistics", Detail::ListText(Statistics))
        .Add(u"DroppedLedgerColumns", Detail::ListText(DroppedLedgerColumns))
        .ToString();
}

} // namespace Tarnwick::Sql::Schema
