// How two tables of the same name are compared, and the one-line definition texts of
// columns, indexes, keys and constraints through which they are compared.
#include "schema_compare/SchemaComparer.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

QString YesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString Spaced(QString word)
{
    return word.replace(u'_', u' ');
}

QString Joined(const SharedList<QString>& items)
{
    return items.List().join(QStringLiteral(", "));
}

} // namespace

template <typename Part, typename PairingOf, typename TextOf, typename LabelOf>
void SchemaComparer::AddParts(QList<SchemaChange>& changes, const SharedList<Part>& source,
                              const SharedList<Part>& target, PairingOf pairingText, TextOf partText,
                              LabelOf labelOf) const
{
    if (source.isEmpty() && target.isEmpty())
        return;
    const auto name = [](const Part& p) { return p.Name; };
    const auto nameOf = [](const Part* p) { return p ? OptionalText(p->Name) : std::nullopt; };
    const auto textOf = [&partText](const Part* p) { return p ? OptionalText(partText(*p)) : std::nullopt; };
    for (const auto& pair : PairParts(source, target, name, pairingText))
        AddPart(changes, labelOf(pair.Source ? *pair.Source : *pair.Target), nameOf(pair.Source), nameOf(pair.Target),
                textOf(pair.Source), textOf(pair.Target));
}

QList<SchemaChange> SchemaComparer::CompareTable(const TableInfo& s, const TableInfo& t) const
{
    QList<SchemaChange> changes;
    AddValue(changes, QStringLiteral("Kind"), TableKindText(s.Kind), TableKindText(t.Kind));
    if (!options_.IgnoreFileGroups)
        AddName(changes, QStringLiteral("Filegroup"), s.FileGroup, t.FileGroup);
    AddValue(changes, QStringLiteral("Memory optimized"), YesNo(s.IsMemoryOptimized), YesNo(t.IsMemoryOptimized));
    AddValue(changes, QStringLiteral("System versioning"), TemporalText(s.TemporalType), TemporalText(t.TemporalType));
    AddName(changes, QStringLiteral("History table"), s.HistoryTable, t.HistoryTable);
    AddValue(changes, QStringLiteral("Ledger"), s.LedgerType, t.LedgerType);
    AddName(changes, QStringLiteral("External data"), ExternalText(s.External), ExternalText(t.External));
    AddColumns(changes, s.Columns, t.Columns, !options_.IgnoreColumnOrder);

    // Any two primary keys are candidates for each other: their pairing text is the
    // same whatever their columns.
    AddParts(
        changes, s.Indexes, t.Indexes,
        [](const IndexInfo& i) { return i.IsPrimaryKey ? QStringLiteral("PRIMARY KEY") : IndexText(i); }, &IndexText,
        &IndexLabel);
    AddParts(changes, s.ForeignKeys, t.ForeignKeys, &ForeignKeyText, &ForeignKeyText,
             [](const ForeignKeyInfo&) { return QStringLiteral("Foreign key"); });
    // A column check pairs only with a check on the same column.
    AddParts(
        changes, s.CheckConstraints, t.CheckConstraints,
        [](const CheckConstraintInfo& c) { return Core::ValueOr(c.Column) + u' ' + CheckText(c); }, &CheckText,
        [](const CheckConstraintInfo&) { return QStringLiteral("Check constraint"); });
    AddParts(changes, s.EdgeConstraints, t.EdgeConstraints, &EdgeText, &EdgeText,
             [](const EdgeConstraintInfo&) { return QStringLiteral("Edge constraint"); });

    AddDescription(changes, s.Description, t.Description);
    AddProperties(changes, std::nullopt, s.ExtendedProperties, t.ExtendedProperties);
    if (!options_.IgnorePermissions)
        AddSets(changes, QStringLiteral("Permission"), PermissionsOf(source_.ObjectPermissions, s.FullName()),
                PermissionsOf(target_.ObjectPermissions, t.FullName()));
    return changes;
}

void SchemaComparer::AddColumns(QList<SchemaChange>& changes, const SharedList<ColumnInfo>& source,
                                const SharedList<ColumnInfo>& target, bool compareOrder) const
{
    QList<QString> sourceNames;
    for (const ColumnInfo& c : source)
        sourceNames.append(c.Name);
    QList<QString> targetNames;
    for (const ColumnInfo& c : target)
        targetNames.append(c.Name);
    const QList<qsizetype> partnerOf = MatchNames(sourceNames, targetNames);
    QList<bool> paired(target.size(), false);
    for (qsizetype j : partnerOf)
        if (j >= 0)
            paired[j] = true;

    const auto namesDefault = [this](const ColumnInfo& c) {
        return !(options_.IgnoreSystemNames && SystemName::Matches(c.DefaultName));
    };
    const bool databasesAgree =
        Core::OrdinalIgnoreCase::Equals(source_.Schema.Properties.Collation, target_.Schema.Properties.Collation);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const ColumnInfo& s = source[i];
        // Most column pairs are alike: the label is written only for a change.
        const auto what = [&s] { return QStringLiteral("Column ") + s.Name; };
        if (partnerOf[i] < 0) {
            changes.append(SchemaChange{what(), ColumnText(s, namesDefault(s), source_.Schema), std::nullopt});
            continue;
        }
        const ColumnInfo& t = target[partnerOf[i]];
        if (!codeComparer_.Equals(s.Name, t.Name))
            AddName(changes, what() + QStringLiteral(" name"), s.Name, t.Name);
        // A column alike member for member, in databases of one collation, writes
        // alike: its texts need not be written to be found the same.
        if (!(databasesAgree && s == t)) {
            const bool named = namesDefault(s) && namesDefault(t);
            const QString sourceText = ColumnText(s, named, source_.Schema);
            const QString targetText = ColumnText(t, named, target_.Schema);
            if (!CodeText::Same(sourceText, targetText, options_))
                changes.append(SchemaChange{what(), sourceText, targetText});
        }
        AddPropertyValue(changes, what() + QStringLiteral(" description"), s.Description, t.Description);
        if (!options_.IgnoreExtendedProperties && !(s.ExtendedProperties.isEmpty() && t.ExtendedProperties.isEmpty()))
            AddProperties(changes, what(), s.ExtendedProperties, t.ExtendedProperties);
    }
    for (qsizetype j = 0; j < target.size(); ++j)
        if (!paired[j])
            changes.append(SchemaChange{QStringLiteral("Column ") + target[j].Name, std::nullopt,
                                        ColumnText(target[j], namesDefault(target[j]), target_.Schema)});

    if (!compareOrder)
        return;
    // Only columns on both sides take part: adding or dropping one never reorders.
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < source.size(); ++i)
        if (partnerOf[i] >= 0)
            kept.append(i);
    QList<qsizetype> byTarget = kept;
    std::stable_sort(byTarget.begin(), byTarget.end(),
                     [&partnerOf](qsizetype a, qsizetype b) { return partnerOf[a] < partnerOf[b]; });
    const auto names = [&source](const QList<qsizetype>& order) {
        QStringList out;
        for (qsizetype i : order)
            out.append(source[i].Name);
        return out.join(QStringLiteral(", "));
    };
    AddValue(changes, QStringLiteral("Column order"), names(kept), names(byTarget));
}

QString SchemaComparer::ColumnText(const ColumnInfo& c, bool nameDefault, const DatabaseSchema& side) const
{
    // Built in one buffer: the comparer writes two of these for every column pair.
    QString text;
    text.reserve(96);
    bool first = true;
    const auto piece = [&text, &first](QStringView part) {
        if (!first)
            text += u' ';
        first = false;
        text += part;
    };
    if (c.Computed) {
        piece(u"AS");
        piece(*c.Computed);
        if (c.IsPersisted)
            piece(u"PERSISTED");
    } else {
        piece(c.Type);
    }
    if (c.Collation && !options_.IgnoreCollations) {
        // A collation that merely repeats its database's is left out, unless the two
        // databases' collations differ: then it is part of what the column is.
        const bool databasesAgree = Core::OrdinalIgnoreCase::Equals(source_.Schema.Properties.Collation,
                                                                    target_.Schema.Properties.Collation);
        if (!(databasesAgree && Core::OrdinalIgnoreCase::Equals(*c.Collation, side.Properties.Collation))) {
            piece(u"COLLATE");
            piece(*c.Collation);
        }
    }
    if (c.IsSparse)
        piece(u"SPARSE");
    if (c.GeneratedAlways) {
        piece(u"GENERATED ALWAYS");
        piece(Spaced(*c.GeneratedAlways));
    }
    if (c.IsIdentity) {
        piece(u"IDENTITY");
        if (!options_.IgnoreIdentitySeed)
            text += u'(' + Core::ValueOr(c.IdentitySeed) + u',' + Core::ValueOr(c.IdentityIncrement) + u')';
    }
    if (c.IsRowGuid)
        piece(u"ROWGUIDCOL");
    if (c.Encryption) {
        piece(u"ENCRYPTED WITH");
        piece(u'(' + c.Encryption->KeyName + QStringLiteral(", ") + c.Encryption->Type + QStringLiteral(", ")
              + c.Encryption->Algorithm + u')');
    }
    if (c.MaskingFunction && !options_.IgnoreMasking) {
        piece(u"MASKED WITH");
        piece(u'(' + *c.MaskingFunction + u')');
    }
    if (!c.Computed)
        piece(c.Nullable ? u"NULL" : u"NOT NULL");
    else if (c.IsPersisted && !c.Nullable)
        // A persisted computed column can be declared NOT NULL, and that is part of
        // what it is: «AS (a+b) PERSISTED NOT NULL» is not «AS (a+b) PERSISTED».
        piece(u"NOT NULL");
    if (c.Default) {
        if (nameDefault && c.DefaultName) {
            piece(u"CONSTRAINT");
            piece(*c.DefaultName);
        }
        piece(u"DEFAULT");
        piece(*c.Default);
    }
    return text;
}

QString SchemaComparer::IndexLabel(const IndexInfo& index)
{
    if (index.IsPrimaryKey)
        return QStringLiteral("Primary key");
    if (index.IsUniqueConstraint)
        return QStringLiteral("Unique constraint");
    return QStringLiteral("Index");
}

QString SchemaComparer::IndexText(const IndexInfo& index)
{
    // Built in one buffer: the comparer writes one for every index of both sides.
    QString text;
    text.reserve(48 + 24 * index.Columns.size());
    if (index.IsPrimaryKey) {
        text += u"PRIMARY KEY ";
        text += index.Type;
    } else if (index.IsUniqueConstraint) {
        text += u"UNIQUE ";
        text += index.Type;
    } else {
        if (index.IsUnique)
            text += u"UNIQUE ";
        text += index.Type;
        text += u" INDEX";
    }
    text += u" (";
    bool first = true;
    QList<QStringView> included;
    for (const IndexColumn& c : index.Columns) {
        if (c.IsIncluded) {
            included.append(c.Name);
            continue;
        }
        if (!first)
            text += u", ";
        first = false;
        text += c.Name;
        if (c.IsDescending)
            text += u" DESC";
    }
    text += u')';
    if (!included.isEmpty()) {
        std::stable_sort(included.begin(), included.end(), Core::OrdinalIgnoreCase::Less());
        text += u" INCLUDE (";
        for (qsizetype i = 0; i < included.size(); ++i) {
            if (i > 0)
                text += u", ";
            text += included[i];
        }
        text += u')';
    }
    if (index.Filter) {
        text += u" WHERE ";
        text += *index.Filter;
    }
    // What a JSON index covers and how a vector index measures distance are part of
    // what the index is.
    if (!index.JsonPaths.isEmpty()) {
        text += u" FOR (";
        for (qsizetype i = 0; i < index.JsonPaths.size(); ++i) {
            if (i > 0)
                text += u", ";
            text += index.JsonPaths[i];
        }
        text += u')';
    }
    if (index.VectorMetric || index.VectorType) {
        text += u" WITH (";
        if (index.VectorMetric) {
            text += u"METRIC = ";
            text += *index.VectorMetric;
        }
        if (index.VectorType) {
            if (index.VectorMetric)
                text += u", ";
            text += u"TYPE = ";
            text += *index.VectorType;
        }
        text += u')';
    }
    if (index.IsDisabled)
        text += u" (disabled)";
    return text;
}

QString SchemaComparer::ForeignKeyText(const ForeignKeyInfo& key)
{
    QString text = u'(' + Joined(key.Columns) + QStringLiteral(") REFERENCES ") + key.ReferencedFullName()
        + QStringLiteral(" (") + Joined(key.ReferencedColumns) + u')';
    if (key.OnDelete != u"NO_ACTION")
        text += QStringLiteral(" ON DELETE ") + Spaced(key.OnDelete);
    if (key.OnUpdate != u"NO_ACTION")
        text += QStringLiteral(" ON UPDATE ") + Spaced(key.OnUpdate);
    if (key.IsDisabled)
        text += QStringLiteral(" (disabled)");
    else if (key.IsNotTrusted)
        text += QStringLiteral(" (not trusted)");
    return text;
}

QString SchemaComparer::CheckText(const CheckConstraintInfo& check)
{
    return QStringLiteral("CHECK ") + check.Definition + (check.IsDisabled ? QStringLiteral(" (disabled)") : QString());
}

QString SchemaComparer::EdgeText(const EdgeConstraintInfo& edge)
{
    QStringList connections;
    for (const EdgeConnection& c : edge.Connections)
        connections.append(c.FromFullName() + QStringLiteral(" TO ") + c.ToFullName());
    QString text = QStringLiteral("CONNECTION (") + connections.join(QStringLiteral(", ")) + u')';
    if (edge.OnDelete != u"NO_ACTION")
        text += QStringLiteral(" ON DELETE ") + Spaced(edge.OnDelete);
    if (edge.IsDisabled)
        text += QStringLiteral(" (disabled)");
    return text;
}

OptionalText SchemaComparer::ExternalText(const std::optional<ExternalTableInfo>& external)
{
    if (!external)
        return std::nullopt;
    QStringList pieces{QStringLiteral("DATA_SOURCE = ") + external->DataSource};
    if (external->Location)
        pieces.append(QStringLiteral("LOCATION = ") + *external->Location);
    if (external->FileFormat)
        pieces.append(QStringLiteral("FILE_FORMAT = ") + *external->FileFormat);
    if (external->RemoteSchema)
        pieces.append(QStringLiteral("SCHEMA_NAME = ") + *external->RemoteSchema);
    if (external->RemoteObject)
        pieces.append(QStringLiteral("OBJECT_NAME = ") + *external->RemoteObject);
    return pieces.join(QStringLiteral(", "));
}

QString SchemaComparer::TableKindText(TableKind kind)
{
    switch (kind) {
    case TableKind::Node: return QStringLiteral("Graph node table");
    case TableKind::Edge: return QStringLiteral("Graph edge table");
    case TableKind::External: return QStringLiteral("External table");
    case TableKind::FileTable: return QStringLiteral("FileTable");
    default: return QStringLiteral("Table");
    }
}

OptionalText SchemaComparer::TemporalText(const OptionalText& temporalType)
{
    if (!temporalType)
        return std::nullopt;
    const QString& t = *temporalType;
    if (t == u"SYSTEM_VERSIONED_TEMPORAL_TABLE")
        return QStringLiteral("System-versioned");
    if (t == u"HISTORY_TABLE")
        return QStringLiteral("History table");
    if (t == u"NONE" || t == u"NON_TEMPORAL_TABLE" || t.isEmpty())
        return QStringLiteral("None");
    return t;
}

} // namespace Tarnwick::SchemaCompare
