// Tables: created from the source's script, dropped with what points to them, and
// changed in place (never dropped and made again) in two steps, one that drops what
// changes early in the plan and one that adds and alters after the creates.

#include "schema_compare/KindPlanners.h"

#include "schema_compare/CodeText.h"
#include "schema_compare/SchemaComparer.h"
#include "schema_compare/ValueConversion.h"

#include "core/CountText.h"
#include "core/Text.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

const QString HistoryTableType = QStringLiteral("HISTORY_TABLE");
const QString VersionedTableType = QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE");

bool IsHistory(const TableInfo& table)
{
    return table.TemporalType == HistoryTableType;
}

bool VersioningRefusesAdd(const ColumnInfo& column)
{
    return column.Computed || column.IsIdentity || column.IsRowGuid;
}

const QString VersionedAddReason = QStringLiteral(
    " is not added, since the table is system-versioned and SQL Server adds no computed, identity or ROWGUIDCOL column while "
    "versioning is on: add it by hand with versioning turned off.");

bool IsKeyConstraint(const IndexInfo& index)
{
    return index.IsPrimaryKey || index.IsUniqueConstraint;
}

// One rename as its own batch; sp_rename's failures must stop a script run by hand.
QString Renamed(const QString& call, const QString& failure)
{
    return SchemaDeployer::ReturnCodeDeclaration() + u'\n' + SchemaDeployer::CheckedCall(call, failure);
}

QString Doubled(const QString& text)
{
    QString result = text;
    result.replace(u'\'', QStringLiteral("''"));
    return result;
}

// A comment line that a table script writes in front of a statement without its own
// batch end (an index it cannot script) is cut into a part of its own, so that it
// becomes a note instead of riding along in the next batch.
QString SeparateNotes(const QString& script)
{
    const QStringList lines = QString(script).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    QString result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        result += lines[i];
        if (i + 1 < lines.size())
            result += u'\n';
        const bool comment = QStringView(lines[i]).trimmed().startsWith(u"--");
        if (comment && i + 1 < lines.size()) {
            const QStringView next = QStringView(lines[i + 1]).trimmed();
            if (!next.isEmpty() && !next.startsWith(u"--") && lines[i + 1] != u"GO")
                result += QStringLiteral("GO\n");
        }
    }
    return result;
}

// A type as "name(a, b)": the name in lower case and up to two numbers, -1 when absent.
struct TypeParts {
    QString Name;
    int First = -1;
    int Second = -1;
};

TypeParts PartsOf(const QString& type)
{
    TypeParts parts;
    const qsizetype open = type.indexOf(u'(');
    parts.Name = (open < 0 ? type : type.left(open)).trimmed().toLower();
    if (open >= 0) {
        const QStringList numbers = type.mid(open + 1).section(u')', 0, 0).split(u',');
        bool ok = false;
        const int first = numbers.value(0).trimmed().toInt(&ok);
        parts.First = ok ? first : -1;
        const int second = numbers.value(1).trimmed().toInt(&ok);
        parts.Second = ok ? second : -1;
    }
    return parts;
}

// Whether a ledger table lets a column change from one type to the other: only the
// length of a variable-length type may change, as the ledger's hashes keep the
// stored format of every other.
bool LedgerAllowsTypeChange(const QString& from, const QString& to)
{
    const TypeParts f = PartsOf(from);
    const TypeParts t = PartsOf(to);
    static const QStringList variable = {QStringLiteral("varchar"), QStringLiteral("nvarchar"), QStringLiteral("varbinary")};
    return f.Name == t.Name && variable.contains(f.Name);
}

const QString LedgerRefusal = QStringLiteral(", which the ledger does not allow, so it is left as it is: change it by hand.");

} // namespace

struct TablePlanner::TableWork {
    QString X;
    QString q;
    qint64 rows = 0;
    // SQL Server adds no computed, identity or ROWGUIDCOL column while versioning is on.
    bool versioned = false;
    // A ledger table takes only nullable added columns and few column changes.
    bool ledger = false;
    QSet<QString> changed;     // name keys of changed target columns
    QStringList changedNames;  // the same columns, as the target names them
    QSet<QString> remade;      // name keys of columns dropped and added again
    QStringList dropList, columnDrops, changeList, indexDrops, partAdds;
    QList<std::pair<QString, QString>> renames; // (column key or empty for the table, statement)
    QStringList renamedNames;                   // columns renamed in letter case, as the target names them
    QList<IndexInfo> droppedKeys;
    QList<std::pair<QStringView, QString>> droppedParts; // (kind, name) of the defaults, checks and indexes dropped
    // Stored columns dropped, and columns whose values a type change may alter without
    // an error: their steps are guarded against rows the plan did not see.
    QStringList dataDrops, narrowed;

    void Change(const PlanContext& d, const QString& column)
    {
        if (!changed.contains(d.NameKey(column))) {
            changed.insert(d.NameKey(column));
            changedNames.append(column);
        }
    }
};

bool TablePlanner::IsVersioned(const TableInfo& table)
{
    return table.TemporalType == VersionedTableType;
}

QStringList TablePlanner::RefreshViewsOver(const TableInfo& table) const
{
    QStringList calls;
    for (const ViewInfo& view : plan_.Target.Views) {
        const QString key = plan_.NameKey(view.FullName());
        if (view.IsSchemaBound || plan_.CodeDrops.Contains(key) || plan_.CodeCreates.Contains(key))
            continue;
        const QStringList uses = plan_.Graph(plan_.Target).LocalUsesOf(view.FullName());
        if (std::any_of(uses.begin(), uses.end(), [&](const QString& used) { return plan_.NameEquals(used, table.FullName()); }))
            calls.append(QStringLiteral("EXEC sys.sp_refreshview ") + TableScript::Literal(TableScript::QuoteName(view.Schema, view.Name))
                         + u';');
    }
    return calls;
}

void TablePlanner::RefreshViewsOfRemadeTables()
{
    for (const TableInfo* t : remadeTables_) {
        const QStringList calls = RefreshViewsOver(*t);
        if (!calls.isEmpty())
            plan_.Add(DeployPhase::TableChanges, QStringLiteral("Refresh the views over table ") + t->FullName(), calls);
    }
}

QString TablePlanner::Rows(const TableInfo& table)
{
    const qint64 rows = table.Space ? table.Space->Rows : 0;
    return Core::CountText(rows, u"row", u"rows");
}

QString TablePlanner::IndexBatch(const QString& quotedTable, const IndexInfo& index)
{
    QString batch = IsKeyConstraint(index)
        ? QStringLiteral("ALTER TABLE ") + quotedTable + QStringLiteral(" ADD ") + TableScript::KeyLine(index) + u';'
        : *TableScript::CreateIndex(quotedTable, index) + u';';
    if (index.IsDisabled)
        batch += u'\n' + TableScript::DisableIndex(quotedTable, index) + u';';
    return batch;
}

const TableInfo* TablePlanner::HistoryOwner(const TableInfo& history) const
{
    for (const TableInfo& table : plan_.Target.Tables) {
        if (table.HistoryTable && plan_.NameEquals(*table.HistoryTable, history.FullName()))
            return &table;
    }
    return nullptr;
}

// ---- entry -------------------------------------------------------------------

void TablePlanner::DeployTable(const ComparedObject& object, const TableInfo* source, const TableInfo* target)
{
    if (!source) {
        if (target)
            DropTable(*target);
        return;
    }
    if (!target) {
        CreateTable(*source);
        return;
    }
    if (IsHistory(*target)) {
        // The server carries a change of a system-versioned table over to its history
        // table and refuses to change the history table on its own.
        const TableInfo* owner = HistoryOwner(*target);
        const bool ownerChanges = owner && plan_.IsChosen(SchemaObjectKind::Table, owner->FullName(), ObjectState::Different);
        if (ownerChanges) {
            plan_.Warn(QStringLiteral("Table ") + source->FullName() + QStringLiteral(" is not changed on its own, since it holds the history of ")
                       + owner->FullName() + QStringLiteral(", whose change SQL Server carries over to it."));
            plan_.Permissions(QStringLiteral("table ") + source->FullName(), PlanContext::ObjectClass, source->FullName(),
                              target->FullName());
            plan_.Properties(QStringLiteral("table ") + source->FullName(),
                             plan_.ObjectLocation(QStringLiteral("TABLE"), target->Schema, target->Name), source->Description,
                             source->ExtendedProperties, target->Description, target->ExtendedProperties);
            return;
        }
    }
    AlterTable(*source, *target);
}

// ---- create ------------------------------------------------------------------

void TablePlanner::CreateTable(const TableInfo& table)
{
    const QString fn = table.FullName();
    if (IsHistory(table)) {
        const bool madeWithItsTable = std::any_of(plan_.ChosenObjects.begin(), plan_.ChosenObjects.end(), [&](const ComparedObject& o) {
            if (o.Kind != SchemaObjectKind::Table || o.State != ObjectState::OnlyInSource)
                return false;
            const TableInfo* owner = plan_.Find(plan_.Source.Tables, [](const TableInfo& t) { return t.FullName(); }, o.Name);
            return owner && owner->HistoryTable && plan_.NameEquals(*owner->HistoryTable, fn);
        });
        if (!madeWithItsTable)
            plan_.Warn(QStringLiteral("Table ") + fn
                       + QStringLiteral(" is left out, since it is the history of a table that is not created by this deploy: create it by hand."));
        return;
    }
    const QString notMade = table.IsMemoryOptimized ? QStringLiteral("memory optimized")
        : table.External                           ? QStringLiteral("an external table")
        : table.Kind == TableKind::FileTable       ? QStringLiteral("a FileTable")
        : table.LedgerType                         ? QStringLiteral("a ledger table")
                                                   : QString();
    if (!notMade.isEmpty()) {
        plan_.Warn(QStringLiteral("Table ") + fn + QStringLiteral(" is left out, since it is ") + notMade
                   + QStringLiteral(", which a deploy does not make yet: create it by hand."));
        return;
    }
    if (table.Columns.isEmpty() && table.Kind != TableKind::Node && table.Kind != TableKind::Edge) {
        plan_.Warn(QStringLiteral("Table ") + fn
                   + QStringLiteral(" is left out, since it has no columns and SQL Server makes no table without one: create it by hand."));
        return;
    }

    // The indexes as the target can make them.
    TableInfo placed = table;
    QList<IndexInfo> indexes;
    for (const IndexInfo& index : table.Indexes)
        indexes.append(plan_.InTarget(QStringLiteral("Table ") + fn, nullptr, index));
    placed.Indexes = SharedList<IndexInfo>(indexes);

    BatchSplit split;
    if (IsVersioned(table)) {
        split = TemporalTable(placed);
    } else {
        TableInfo withoutKeys = placed;
        withoutKeys.ForeignKeys = {};
        withoutKeys.EdgeConstraints = {};
        split = SchemaDeployer::Batches(SeparateNotes(TableScript::Create(withoutKeys, plan_.Target.Properties.Collation)));
    }
    for (const QString& note : split.Notes)
        plan_.Warn(QStringLiteral("Table ") + fn + QStringLiteral(": ") + note + u'.');
    plan_.Add(DeployPhase::TableCreates, QStringLiteral("Create table ") + fn, split.Batches);

    for (const ForeignKeyInfo& key : table.ForeignKeys)
        AddForeignKey(table, key);
    for (const EdgeConstraintInfo& constraint : table.EdgeConstraints)
        AddEdge(table, constraint);

    plan_.Permissions(QStringLiteral("table ") + fn, PlanContext::ObjectClass, fn, std::nullopt);
    const PropertyLocation location = plan_.ObjectLocation(QStringLiteral("TABLE"), table.Schema, table.Name);
    plan_.Properties(QStringLiteral("table ") + fn, location, table.Description, table.ExtendedProperties, std::nullopt, {});
    plan_.ColumnProperties(QStringLiteral("table ") + fn, location, table.Columns, {});
    PartProperties(table, location);
}

void TablePlanner::PartProperties(const TableInfo& table, const PropertyLocation& location)
{
    // The indexes' and constraints' own descriptions and properties come with the table.
    const QString display = QStringLiteral("table ") + table.FullName();
    const QString q = TableScript::QuoteName(table.Schema, table.Name);
    const auto part = [&](const QString& type, const QString& name, const std::optional<PropertyValue>& description,
                          const SharedList<ExtendedProperty>& properties) {
        plan_.Properties(display + u' ' + type.toLower() + u' ' + name, plan_.PartLocation(location, type, name),
                         description, properties, std::nullopt, {});
    };
    for (const IndexInfo& index : table.Indexes) {
        const bool key = IsKeyConstraint(index);
        if (!key && !TableScript::CreateIndex(q, index))
            continue;
        part(QStringLiteral("INDEX"), index.Name, index.Description, index.ExtendedProperties);
        if (key)
            part(QStringLiteral("CONSTRAINT"), index.Name, index.ConstraintDescription, index.ConstraintProperties);
    }
    for (const CheckConstraintInfo& check : table.CheckConstraints)
        part(QStringLiteral("CONSTRAINT"), check.Name, check.Description, check.ExtendedProperties);
    for (const ForeignKeyInfo& key : table.ForeignKeys)
        part(QStringLiteral("CONSTRAINT"), key.Name, key.Description, key.ExtendedProperties);
    for (const ColumnInfo& column : table.Columns)
        if (column.Default && column.DefaultName)
            part(QStringLiteral("CONSTRAINT"), *column.DefaultName, column.DefaultDescription, column.DefaultProperties);
}

SchemaDeployer::BatchSplit TablePlanner::TemporalTable(const TableInfo& table) const
{
    const QString qn = TableScript::QuoteName(table.Schema, table.Name);
    const OptionalText collation = plan_.Target.Properties.Collation;

    QStringList body;
    const ColumnInfo* start = nullptr;
    const ColumnInfo* end = nullptr;
    for (const ColumnInfo& column : table.Columns) {
        body.append(Generated(TableScript::ColumnLine(column, collation), column));
        if (!start && column.GeneratedAlways == QStringLiteral("AS_ROW_START"))
            start = &column;
        if (!end && column.GeneratedAlways == QStringLiteral("AS_ROW_END"))
            end = &column;
    }
    for (const IndexInfo& index : table.Indexes) {
        if (IsKeyConstraint(index))
            body.append(TableScript::KeyLine(index));
    }
    for (const CheckConstraintInfo& check : table.CheckConstraints)
        body.append(TableScript::CheckLine(check));
    if (start && end)
        body.append(QStringLiteral("PERIOD FOR SYSTEM_TIME (") + TableScript::Quote(start->Name) + QStringLiteral(", ")
                    + TableScript::Quote(end->Name) + u')');

    BatchSplit split;
    split.Batches.append(QStringLiteral("CREATE TABLE ") + qn + QStringLiteral("\n(\n    ") + body.join(QStringLiteral(",\n    "))
                         + QStringLiteral("\n)\nWITH (SYSTEM_VERSIONING = ON")
                         + (table.HistoryTable ? QStringLiteral(" (HISTORY_TABLE = ") + plan_.ParentName(*table.HistoryTable) + u')'
                                               : QString())
                         + QStringLiteral(");"));
    for (const CheckConstraintInfo& check : table.CheckConstraints) {
        if (check.IsDisabled)
            split.Batches.append(QStringLiteral("ALTER TABLE ") + qn + QStringLiteral(" NOCHECK CONSTRAINT ")
                                 + TableScript::Quote(check.Name) + u';');
    }
    for (const IndexInfo& index : table.Indexes) {
        if (IsKeyConstraint(index))
            continue;
        if (const OptionalText statement = TableScript::CreateIndex(qn, index))
            split.Batches.append(*statement + u';');
        else
            split.Notes.append(index.Type + QStringLiteral(" index ") + index.Name + QStringLiteral(" is not made"));
    }
    return split;
}

QString TablePlanner::Generated(const QString& line, const ColumnInfo& column)
{
    const OptionalText& generated = column.GeneratedAlways;
    if (!generated || generated->size() < 3 || !generated->startsWith(QStringLiteral("AS_")))
        return line;
    QString rest = generated->mid(3);
    const qsizetype underscore = rest.lastIndexOf(u'_');
    if (underscore >= 0)
        rest[underscore] = u' ';
    const QString clause = QStringLiteral(" GENERATED ALWAYS AS ") + rest;
    if (line.size() > 8 && line.endsWith(QStringLiteral(" NOT NULL")))
        return line.left(line.size() - 9) + clause + line.right(9);
    if (line.size() > 4 && line.endsWith(QStringLiteral(" NULL")))
        return line.left(line.size() - 5) + clause + line.right(5);
    return line + clause;
}

// ---- drop --------------------------------------------------------------------

void TablePlanner::DropTable(const TableInfo& table)
{
    const QString fn = table.FullName();
    const QString qn = TableScript::QuoteName(table.Schema, table.Name);

    for (const PointingKey& pointing : KeysPointingTo(fn)) {
        const TableInfo& other = *pointing.Table;
        DropConstraint(other, pointing.Key->Name, QStringLiteral("foreign key"));
        if (!plan_.DroppedTables.contains(plan_.NameKey(other.FullName())))
            plan_.Warn(QStringLiteral("Foreign key ") + pointing.Key->Name + QStringLiteral(" on ") + other.FullName()
                       + QStringLiteral(" is dropped too, since it points to ") + fn + QStringLiteral(", which is dropped."));
    }
    for (const ForeignKeyInfo& key : table.ForeignKeys)
        DropForeignKey(table, key);
    for (const TableInfo& other : plan_.Target.Tables) {
        const bool self = plan_.NameEquals(other.FullName(), fn);
        for (const EdgeConstraintInfo& constraint : other.EdgeConstraints) {
            const bool connects = self || std::any_of(constraint.Connections.begin(), constraint.Connections.end(),
                                                      [&](const EdgeConnection& c) {
                                                          return plan_.NameEquals(c.FromFullName(), fn) || plan_.NameEquals(c.ToFullName(), fn);
                                                      });
            if (!connects)
                continue;
            DropConstraint(other, constraint.Name, QStringLiteral("edge constraint"));
            if (!plan_.DroppedTables.contains(plan_.NameKey(other.FullName())))
                plan_.Warn(QStringLiteral("Edge constraint ") + constraint.Name + QStringLiteral(" on ") + other.FullName()
                           + QStringLiteral(" is dropped too, since it connects ") + fn + QStringLiteral(", which is dropped."));
        }
    }

    QStringList batches;
    if (IsVersioned(table)) {
        batches.append(QStringLiteral("ALTER TABLE ") + qn + QStringLiteral(" SET (SYSTEM_VERSIONING = OFF);"));
        if (table.HistoryTable && !plan_.DroppedTables.contains(plan_.NameKey(*table.HistoryTable)))
            plan_.Warn(QStringLiteral("Table ") + fn
                       + QStringLiteral(" keeps its history, so system versioning is turned off before it is dropped. Its history table ")
                       + *table.HistoryTable + QStringLiteral(" stays."));
    }
    const auto droppedWarning = [&] {
        const qint64 rows = table.Space ? table.Space->Rows : 0;
        plan_.Warn(rows < 1 ? QStringLiteral("Table ") + fn + QStringLiteral(" is dropped.")
                            : QStringLiteral("Table ") + fn + QStringLiteral(" is dropped with its ") + Rows(table) + u'.');
    };
    if (IsHistory(table)) {
        const TableInfo* owner = HistoryOwner(table);
        if (owner && !plan_.DroppedTables.contains(plan_.NameKey(owner->FullName()))) {
            plan_.Warn(QStringLiteral("Table ") + fn + QStringLiteral(" is left, since it holds the history of ") + owner->FullName()
                       + QStringLiteral(", which is not dropped."));
            return;
        }
        plan_.AddGuarded(DeployPhase::HistoryTableDrops, QStringLiteral("Drop table ") + fn,
                         RowGuard::Of(table, QStringLiteral("it is not dropped")), {QStringLiteral("DROP TABLE ") + qn + u';'});
        // A history table holds rows like any other: the user is told how many go.
        droppedWarning();
        return;
    }
    batches.append(QStringLiteral("DROP ") + (table.External ? QStringLiteral("EXTERNAL TABLE") : QStringLiteral("TABLE")) + u' '
                   + qn + u';');
    droppedWarning();
    plan_.WarnAboutBoundUsersOfDropped(QStringLiteral("Table ") + fn, fn);
    plan_.AddGuarded(DeployPhase::TableDrops, QStringLiteral("Drop table ") + fn,
                     RowGuard::Of(table, QStringLiteral("it is not dropped")), batches);
}

// ---- alter -------------------------------------------------------------------

bool TablePlanner::NameDiffers(const OptionalText& a, const OptionalText& b) const
{
    if (plan_.Options.IgnoreSystemNames && (SystemName::Matches(a) || SystemName::Matches(b)))
        return false;
    return !plan_.CodeEquals(a.value_or(QString()), b.value_or(QString()));
}

bool TablePlanner::Mentions(const OptionalText& text, const QStringList& names) const
{
    if (!text)
        return false;
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        QString bracketed = name;
        bracketed.replace(u']', QStringLiteral("]]"));
        const QString needle = Core::OrdinalIgnoreCase::Key(u'[' + bracketed + u']');
        return Core::OrdinalIgnoreCase::Key(*text).contains(needle);
    });
}

void TablePlanner::AlterTable(const TableInfo& s, const TableInfo& t)
{
    TableWork w;
    w.X = QStringLiteral("Table ") + s.FullName();
    w.q = TableScript::QuoteName(t.Schema, t.Name);
    w.rows = t.Space ? t.Space->Rows : 0;
    w.versioned = IsVersioned(t);
    w.ledger = t.LedgerType.has_value();
    const OptionalText collation = plan_.Target.Properties.Collation;
    const auto columnName = [](const ColumnInfo& c) -> const QString& { return c.Name; };
    const auto externalText = [](const std::optional<ExternalTableInfo>& e) { return e ? e->ToString() : QString(); };
    const auto sameIgnoringCase = [](const OptionalText& a, const OptionalText& b) {
        return (!a || !b) ? (!a && !b) : Core::OrdinalIgnoreCase::Equals(*a, *b);
    };

    // 1-3: what the table itself is, where it lives, how its name is spelled.
    if (s.Kind != t.Kind || s.IsMemoryOptimized != t.IsMemoryOptimized || s.TemporalType != t.TemporalType
        || !sameIgnoringCase(s.HistoryTable, t.HistoryTable) || externalText(s.External) != externalText(t.External)
        || s.LedgerType != t.LedgerType)
        plan_.Warn(w.X + QStringLiteral(": its kind, memory optimizing, system versioning, ledger or external data differ, which a deploy does not change: change it by hand."));
    // A ledger table's dropped columns are SQL Server's, kept for the ledger: a deploy
    // leaves them as they are.
    if (!t.DroppedLedgerColumns.isEmpty())
        plan_.Warn(w.X + QStringLiteral(" keeps its dropped ledger columns ") + QStringList(t.DroppedLedgerColumns.List()).join(QStringLiteral(", "))
                   + QStringLiteral(", which are SQL Server's and are left as they are."));
    if (!plan_.Options.IgnoreFileGroups && !sameIgnoringCase(s.FileGroup, t.FileGroup))
        plan_.Warn(w.X + QStringLiteral(" stays on filegroup ") + t.FileGroup.value_or(QString())
                   + QStringLiteral(", since moving it means rebuilding it: move it by hand."));
    if (!plan_.Options.IgnoreCase && s.Name != t.Name && plan_.NameEquals(s.Name, t.Name))
        w.renames.append({QString(), Renamed(QStringLiteral("sys.sp_rename N'") + Doubled(w.q) + QStringLiteral("', N'")
                                                 + Doubled(s.Name) + u'\'',
                                             QStringLiteral("Table ") + t.FullName() + QStringLiteral(" could not be renamed to ")
                                                 + s.Name + u'.')});

    // 4: the source's columns.
    for (const ColumnInfo& c : s.Columns) {
        const ColumnInfo* tc = plan_.Find(t.Columns, columnName, c.Name);
        if (!tc && w.versioned && VersioningRefusesAdd(c)) {
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name + VersionedAddReason);
            continue;
        }
        if (!tc && w.ledger && !c.Nullable) {
            plan_.Warn(w.X + QStringLiteral(" is a ledger table: column ") + c.Name + QStringLiteral(" would be added as NOT NULL")
                       + LedgerRefusal);
            continue;
        }
        if (!tc) {
            w.changeList.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" ADD ") + TableScript::ColumnLine(c, collation)
                                + u';');
            if (!c.Nullable && !c.Default && !c.IsIdentity && !c.Computed && !c.GeneratedAlways && w.rows > 0)
                plan_.Warn(w.X + QStringLiteral(": column ") + c.Name
                           + QStringLiteral(" is added as NOT NULL with no default, but the table has ") + Core::CountText(w.rows, u"row", u"rows")
                           + QStringLiteral(", so the deploy will stop. Give it a default first."));
            continue;
        }
        AlterColumn(w, c, *tc);
        if (!plan_.Options.IgnoreCase && c.Name != tc->Name)
            w.renamedNames.append(tc->Name);
        if (!plan_.Options.IgnoreCase && c.Name != tc->Name)
            w.renames.append({plan_.NameKey(tc->Name),
                              Renamed(QStringLiteral("sys.sp_rename N'") + Doubled(w.q + u'.' + TableScript::Quote(tc->Name))
                                          + QStringLiteral("', N'") + Doubled(c.Name) + QStringLiteral("', N'COLUMN'"),
                                      QStringLiteral("Column ") + tc->Name + QStringLiteral(" of table ") + t.FullName()
                                          + QStringLiteral(" could not be renamed to ") + c.Name + u'.')});
    }

    // 5: the target's columns that the source lacks.
    QStringList dropped;
    for (const ColumnInfo& tc : t.Columns) {
        if (plan_.Find(s.Columns, columnName, tc.Name))
            continue;
        if (tc.DefaultName) {
            w.droppedParts.append({u"default", tc.Name});
            w.dropList.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP CONSTRAINT ")
                              + TableScript::Quote(*tc.DefaultName) + u';');
        }
        w.Change(plan_, tc.Name);
        if (!tc.Computed)
            w.dataDrops.append(tc.Name);
        plan_.Warn(w.X + QStringLiteral(": column ") + tc.Name + QStringLiteral(" is dropped")
                   + (w.rows > 0 ? QStringLiteral(" with its data") : QString()) + u'.');
        dropped.append(tc.Name);
    }
    for (const QString& name : dropped)
        w.columnDrops.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP COLUMN ") + TableScript::Quote(name) + u';');

    // 6: computed columns over a changed column are made again, to a fixed point.
    for (bool found = true; found;) {
        found = false;
        for (const ColumnInfo& tc : t.Columns) {
            if (!tc.Computed || w.changed.contains(plan_.NameKey(tc.Name)) || !Mentions(tc.Computed, w.changedNames))
                continue;
            const ColumnInfo* c = plan_.Find(s.Columns, columnName, tc.Name);
            if (!c)
                continue;
            if (w.versioned) {
                plan_.Warn(w.X + QStringLiteral(": computed column ") + tc.Name
                           + QStringLiteral(" can not be made again while system versioning is on, so changing the columns it uses will stop the deploy: change them by hand."));
                continue;
            }
            w.columnDrops.prepend(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP COLUMN ") + TableScript::Quote(tc.Name)
                                  + u';');
            w.changeList.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" ADD ") + TableScript::ColumnLine(*c, collation)
                                + u';');
            w.Change(plan_, tc.Name);
            w.remade.insert(plan_.NameKey(tc.Name));
            found = true;
        }
    }

    // The extended properties of the columns: a column dropped and added again lost
    // its own, so it gets all of the source's.
    const PropertyLocation tableLocation = plan_.ObjectLocation(QStringLiteral("TABLE"), t.Schema, t.Name);
    for (const ColumnInfo& c : s.Columns) {
        const ColumnInfo* tc = plan_.Find(t.Columns, columnName, c.Name);
        const bool fresh = !tc || w.remade.contains(plan_.NameKey(tc->Name));
        plan_.Properties(QStringLiteral("table ") + s.FullName() + QStringLiteral(" column ") + c.Name,
                         plan_.PartLocation(tableLocation, QStringLiteral("COLUMN"), tc && !fresh ? tc->Name : c.Name), c.Description,
                         c.ExtendedProperties, fresh ? std::nullopt : tc->Description,
                         fresh ? SharedList<ExtendedProperty>() : tc->ExtendedProperties);
    }

    // 7: the column order is kept.
    if (!plan_.Options.IgnoreColumnOrder) {
        QStringList sourceOrder;
        QStringList targetOrder;
        for (const ColumnInfo& c : s.Columns) {
            if (plan_.Find(t.Columns, columnName, c.Name))
                sourceOrder.append(c.Name);
        }
        for (const ColumnInfo& tc : t.Columns) {
            if (plan_.Find(s.Columns, columnName, tc.Name))
                targetOrder.append(tc.Name);
        }
        if (sourceOrder.join(u'\n') != targetOrder.join(u'\n'))
            plan_.Warn(w.X + QStringLiteral(" keeps its column order, since changing it means rebuilding the table."));
    }

    // 8: indexes and key constraints.
    const auto indexName = [](const IndexInfo& i) { return i.Name; };
    const auto indexPairing = [](const IndexInfo& i) {
        return i.IsPrimaryKey ? QStringLiteral("PRIMARY KEY") : SchemaComparer::IndexText(i);
    };
    for (const PartPair<IndexInfo>& pair : plan_.Comparer().PairParts(s.Indexes, t.Indexes, indexName, indexPairing)) {
        const IndexInfo* si = pair.Source;
        const IndexInfo* ti = pair.Target;
        if (!si && !ti)
            continue;
        if (si && ti && plan_.SameSql(SchemaComparer::IndexText(*si), SchemaComparer::IndexText(*ti)) && !NameDiffers(si->Name, ti->Name)
            && std::none_of(ti->Columns.begin(), ti->Columns.end(),
                            [&](const IndexColumn& c) { return w.changed.contains(plan_.NameKey(c.Name)); })
            && !Mentions(ti->Filter, w.changedNames))
            continue;
        if (si && !IsKeyConstraint(*si) && !TableScript::CreateIndex(w.q, *si)) {
            plan_.Warn(w.X + QStringLiteral(": index ") + si->Name + QStringLiteral(" is a ") + si->Type
                       + QStringLiteral(" index, which a deploy does not make yet, so it is left as it is."));
            continue;
        }
        if (ti) {
            w.droppedParts.append({u"index", ti->Name});
            w.indexDrops.prepend(IsKeyConstraint(*ti) ? QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP CONSTRAINT ")
                                                            + TableScript::Quote(ti->Name) + u';'
                                                      : QStringLiteral("DROP INDEX ") + TableScript::Quote(ti->Name)
                                                            + QStringLiteral(" ON ") + w.q + u';');
            if (ti->IsPrimaryKey || ti->IsUnique)
                w.droppedKeys.append(*ti);
        }
        if (si)
            w.partAdds.append(IndexBatch(w.q, plan_.InTarget(w.X, &t, *si)));
    }

    // 9: check constraints.
    const auto checkName = [](const CheckConstraintInfo& c) { return c.Name; };
    const auto checkPairing = [](const CheckConstraintInfo& c) {
        return c.Column.value_or(QString()) + u' ' + SchemaComparer::CheckText(c);
    };
    for (const PartPair<CheckConstraintInfo>& pair :
         plan_.Comparer().PairParts(s.CheckConstraints, t.CheckConstraints, checkName, checkPairing)) {
        const CheckConstraintInfo* sc = pair.Source;
        const CheckConstraintInfo* tc = pair.Target;
        if (sc && tc && plan_.SameSql(SchemaComparer::CheckText(*sc), SchemaComparer::CheckText(*tc)) && !NameDiffers(sc->Name, tc->Name)
            && !(tc->Column && w.changed.contains(plan_.NameKey(*tc->Column))) && !Mentions(tc->Definition, w.changedNames)
            && !Mentions(tc->Definition, w.renamedNames))
            continue;
        if (tc) {
            w.droppedParts.append({u"check", tc->Name});
            w.dropList.prepend(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP CONSTRAINT ") + TableScript::Quote(tc->Name)
                               + u';');
        }
        if (sc) {
            // A check that was not checked against the rows is added without checking them.
            QString batch = QStringLiteral("ALTER TABLE ") + w.q
                + (sc->IsDisabled || sc->IsNotTrusted ? QStringLiteral(" WITH NOCHECK") : QString())
                + QStringLiteral(" ADD ") + TableScript::CheckLine(*sc) + u';';
            if (sc->IsDisabled)
                batch += QStringLiteral("\nALTER TABLE ") + w.q + QStringLiteral(" NOCHECK CONSTRAINT ") + TableScript::Quote(sc->Name)
                    + u';';
            w.partAdds.append(batch);
        }
    }

    // 10: edge constraints.
    const auto edgeName = [](const EdgeConstraintInfo& e) { return e.Name; };
    const auto edgeText = [](const EdgeConstraintInfo& e) { return SchemaComparer::EdgeText(e); };
    for (const PartPair<EdgeConstraintInfo>& pair : plan_.Comparer().PairParts(s.EdgeConstraints, t.EdgeConstraints, edgeName, edgeText)) {
        const bool changed = pair.Target
            && (!pair.Source || !plan_.SameSql(edgeText(*pair.Source), edgeText(*pair.Target))
                || NameDiffers(pair.Source->Name, pair.Target->Name));
        if (changed)
            DropConstraint(t, pair.Target->Name, QStringLiteral("edge constraint"));
        if (pair.Source && (!pair.Target || changed))
            AddEdge(t, *pair.Source);
    }

    // 11: foreign keys.
    const auto keyName = [](const ForeignKeyInfo& k) { return k.Name; };
    const auto keyText = [](const ForeignKeyInfo& k) { return SchemaComparer::ForeignKeyText(k); };
    for (const PartPair<ForeignKeyInfo>& pair : plan_.Comparer().PairParts(s.ForeignKeys, t.ForeignKeys, keyName, keyText)) {
        const bool changed = pair.Target
            && (!pair.Source || !plan_.SameSql(keyText(*pair.Source), keyText(*pair.Target))
                || NameDiffers(pair.Source->Name, pair.Target->Name)
                || std::any_of(pair.Target->Columns.begin(), pair.Target->Columns.end(),
                               [&](const QString& c) { return w.changed.contains(plan_.NameKey(c)); }));
        if (changed)
            DropForeignKey(t, *pair.Target);
        if (pair.Source && (!pair.Target || changed))
            AddForeignKey(t, *pair.Source);
    }

    // User statistics keep a column they are on from being dropped or altered: they are
    // dropped first and made again after, unless a column of theirs goes.
    for (const StatisticsInfo& st : t.Statistics) {
        const bool over = std::any_of(st.Columns.begin(), st.Columns.end(), [&](const QString& c) { return w.changed.contains(plan_.NameKey(c)); })
            || Mentions(st.Filter, w.changedNames);
        if (!over)
            continue;
        w.indexDrops.prepend(QStringLiteral("DROP STATISTICS ") + w.q + u'.' + TableScript::Quote(st.Name) + u';');
        QList<QString> columns;
        for (const QString& name : st.Columns)
            if (const ColumnInfo* c = plan_.Find(s.Columns, columnName, name))
                columns.append(c->Name);
        if (columns.size() == st.Columns.size() && !Mentions(st.Filter, dropped)) {
            StatisticsInfo made = st;
            made.Columns = SharedList<QString>(columns);
            w.partAdds.append(TableScript::CreateStatistics(w.q, made) + u';');
        } else {
            plan_.Warn(w.X + QStringLiteral(": statistics ") + st.Name
                       + QStringLiteral(" are on a column that is dropped, so they are dropped with it."));
        }
    }

    // 12-13: keys of other tables that point here, and code bound to this table.
    // Schema-bound code can not stay over a table or column renamed under it.
    RebuildPointingKeys(t, w.droppedKeys, w.changed);
    if (!w.changed.isEmpty() || !w.renames.isEmpty())
        plan_.ChangedTables.insert(plan_.NameKey(t.FullName()));

    // What the code phases will not find on the table.
    const QString tableKey = plan_.NameKey(t.FullName());
    for (const QString& column : w.changedNames)
        plan_.PartsDroppedByTableChanges.insert(PlanContext::PartKey(tableKey, u"column", plan_.NameKey(column)));
    for (const auto& [kind, name] : w.droppedParts)
        plan_.PartsDroppedByTableChanges.insert(PlanContext::PartKey(tableKey, kind, plan_.NameKey(name)));

    // 14: the two steps; renames before the parts that name the new spelling.
    w.dropList.append(w.indexDrops);
    w.dropList.append(w.columnDrops);
    for (const auto& rename : w.renames) {
        // A column dropped and added again already has the source's name.
        if (rename.first.isEmpty() || !w.remade.contains(rename.first))
            w.changeList.append(rename.second);
    }
    w.changeList.append(w.partAdds);
    // A column made again moves to the end of the table, under the views over it.
    if (!w.remade.isEmpty())
        remadeTables_.append(&t);
    const auto guard = [&](const QStringList& columns, QStringView verb) {
        return columns.isEmpty() ? std::nullopt : RowGuard::Of(t, RowGuard::Columns(columns, verb));
    };
    if (!w.dropList.isEmpty())
        plan_.AddGuarded(DeployPhase::TableChangeDrops, QStringLiteral("Change table ") + s.FullName() + QStringLiteral(": drop what changes"),
                         guard(w.dataDrops, u"dropped"), w.dropList);
    if (!w.changeList.isEmpty())
        plan_.AddGuarded(DeployPhase::TableChanges, QStringLiteral("Change table ") + s.FullName(), guard(w.narrowed, u"changed"),
                         w.changeList);

    // 15: permissions and properties of the table. Column permissions of a column that
    // was dropped and added again went with it, so they count as absent.
    QList<PermissionInfo> targetPermissions;
    for (const PermissionInfo& permission : plan_.SecurablePermissions(plan_.Target, PlanContext::ObjectClass, t.FullName())) {
        if (!permission.Column || !w.remade.contains(plan_.NameKey(*permission.Column)))
            targetPermissions.append(permission);
    }
    plan_.Permissions(QStringLiteral("table ") + s.FullName(), plan_.SecurablePermissions(plan_.Source, PlanContext::ObjectClass, s.FullName()), targetPermissions);
    plan_.Properties(QStringLiteral("table ") + s.FullName(), tableLocation, s.Description, s.ExtendedProperties, t.Description,
                     t.ExtendedProperties);
}

void TablePlanner::AlterColumn(TableWork& w, const ColumnInfo& c, const ColumnInfo& tc)
{
    if (w.ledger && !c.Computed && !tc.Computed && !CodeText::Same(c.Type, tc.Type, plan_.Options)
        && !LedgerAllowsTypeChange(tc.Type, c.Type)) {
        plan_.Warn(w.X + QStringLiteral(" is a ledger table: column ") + c.Name + QStringLiteral(" would change from ") + tc.Type
                   + QStringLiteral(" to ") + c.Type + LedgerRefusal);
        ColumnInfo kept = c;
        kept.Type = tc.Type;
        kept.BaseType = tc.BaseType;
        return AlterColumn(w, kept, tc);
    }
    const QString qc = TableScript::Quote(tc.Name);
    const QString alterColumn = QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" ALTER COLUMN ") + qc;
    const QString dropDefault = tc.DefaultName ? QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP CONSTRAINT ")
            + TableScript::Quote(*tc.DefaultName) + u';'
                                               : QString();

    // A persisted computed column's NULL or NOT NULL can only change by making it again.
    const bool keptInPlace = CodeText::Same(c.Computed, tc.Computed, plan_.Options)
        && (!c.Computed || (c.IsPersisted == tc.IsPersisted && (!c.IsPersisted || c.Nullable == tc.Nullable)));
    if (!keptInPlace) {
        if (w.versioned && VersioningRefusesAdd(c)) {
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name + VersionedAddReason);
            return;
        }
        if (tc.Computed && !c.Computed)
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name
                       + QStringLiteral(" stops being computed, so it is dropped and added again as a stored column; the computed values are not carried over")
                       + (!c.Nullable && !c.Default && !c.IsIdentity && w.rows > 0
                              ? QStringLiteral(", and it is NOT NULL with no default, but the table has ") + Core::CountText(w.rows, u"row", u"rows")
                                  + QStringLiteral(", so the deploy will stop. Give it a default first.")
                              : QStringLiteral(".")));
        if (tc.DefaultName) {
            w.dropList.append(dropDefault);
            w.droppedParts.append({u"default", tc.Name});
        }
        w.columnDrops.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" DROP COLUMN ") + qc + u';');
        w.changeList.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" ADD ")
                            + TableScript::ColumnLine(c, plan_.Target.Properties.Collation) + u';');
        w.Change(plan_, tc.Name);
        w.remade.insert(plan_.NameKey(tc.Name));
        if (!tc.Computed) {
            w.dataDrops.append(tc.Name);
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name + QStringLiteral(" becomes computed, so it is dropped")
                       + (w.rows > 0 ? QStringLiteral(" with its data") : QString()) + QStringLiteral(" and added again."));
        }
        return;
    }

    if (c.IsIdentity != tc.IsIdentity
        || (!plan_.Options.IgnoreIdentitySeed && c.IsIdentity
            && (c.IdentitySeed != tc.IdentitySeed || c.IdentityIncrement != tc.IdentityIncrement)))
        plan_.Warn(w.X + QStringLiteral(": column ") + c.Name
                   + QStringLiteral("'s identity differs, which can not change in place, so it is left as it is."));
    const auto encryption = [](const std::optional<ColumnEncryption>& e) { return e ? e->ToString() : QString(); };
    if (c.GeneratedAlways != tc.GeneratedAlways || encryption(c.Encryption) != encryption(tc.Encryption))
        plan_.Warn(w.X + QStringLiteral(": column ") + c.Name
                   + QStringLiteral("'s GENERATED ALWAYS or Always Encrypted setting differs, which can not change in place, so it is left as it is."));

    const OptionalText collation = plan_.Options.IgnoreCollations ? tc.Collation : c.Collation;
    const bool sameType = CodeText::Same(c.Type, tc.Type, plan_.Options);
    bool alter = false;
    if (!c.Computed) {
        if (!sameType || c.Nullable != tc.Nullable || c.IsSparse != tc.IsSparse)
            alter = true;
        else
            alter = (!collation || !tc.Collation) ? (collation.has_value() != tc.Collation.has_value())
                                                  : !Core::OrdinalIgnoreCase::Equals(*collation, *tc.Collation);
    }
    if (alter) {
        w.changeList.append(alterColumn + u' ' + c.Type + (collation ? QStringLiteral(" COLLATE ") + *collation : QString())
                            + (c.IsSparse ? QStringLiteral(" SPARSE") : QString()) + u' '
                            + (c.Nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL")) + u';');
        w.Change(plan_, tc.Name);
        const bool sameCollation = collation.has_value() == tc.Collation.has_value()
            && (!collation || Core::OrdinalIgnoreCase::Equals(*collation, *tc.Collation));
        const ValueConversion::Outcome conversion = sameType && sameCollation
            ? ValueConversion::Outcome::KeepsEveryValue
            : ValueConversion::Of(tc.BaseType.value_or(tc.Type), tc.Collation, c.BaseType.value_or(c.Type), collation);
        const bool silent = conversion == ValueConversion::Outcome::MayChangeValues;
        // Rows the plan did not see would be changed as silently as those it warns of,
        // an empty table's included.
        if (silent)
            w.narrowed.append(c.Name);
        const QString mayChange = QStringLiteral("Its values may be changed without an error: SQL Server ");
        if (!sameType && w.rows > 0)
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name + QStringLiteral(" changes from ") + tc.Type + QStringLiteral(" to ") + c.Type
                       + (silent ? QStringLiteral(". ") + mayChange + QStringLiteral("rounds, cuts or replaces what the new type can not hold.")
                                 : QStringLiteral(". If a value does not fit, the deploy stops and nothing changes.")));
        else if (silent && w.rows > 0)
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name + QStringLiteral(" changes from collation ") + tc.Collation.value_or(QString())
                       + QStringLiteral(" to ") + collation.value_or(QString())
                       + QStringLiteral(", which may store its characters in another code page. ") + mayChange
                       + QStringLiteral("replaces the characters the new code page can not hold."));
        if (tc.Nullable && !c.Nullable && w.rows > 0)
            plan_.Warn(w.X + QStringLiteral(": column ") + c.Name
                       + QStringLiteral(" becomes NOT NULL. If a row holds NULL, the deploy stops and nothing changes."));
    }

    if (!CodeText::Same(c.Default, tc.Default, plan_.Options) || (c.Default && tc.Default && NameDiffers(c.DefaultName, tc.DefaultName))
        || (alter && tc.Default)) {
        if (tc.DefaultName) {
            w.dropList.append(dropDefault);
            w.droppedParts.append({u"default", tc.Name});
        }
        if (c.Default)
            w.changeList.append(QStringLiteral("ALTER TABLE ") + w.q + QStringLiteral(" ADD ")
                                + (c.DefaultName && !SystemName::Matches(c.DefaultName)
                                       ? QStringLiteral("CONSTRAINT ") + TableScript::Quote(*c.DefaultName) + u' '
                                       : QString())
                                + QStringLiteral("DEFAULT ") + *c.Default + QStringLiteral(" FOR ") + qc + u';');
    }

    if (c.IsRowGuid != tc.IsRowGuid)
        w.changeList.append(alterColumn + (c.IsRowGuid ? QStringLiteral(" ADD") : QStringLiteral(" DROP")) + QStringLiteral(" ROWGUIDCOL;"));
    if (!plan_.Options.IgnoreMasking && c.MaskingFunction != tc.MaskingFunction)
        w.changeList.append(c.MaskingFunction ? alterColumn + QStringLiteral(" ADD MASKED WITH (FUNCTION = '") + Doubled(*c.MaskingFunction)
                                    + QStringLiteral("');")
                                              : alterColumn + QStringLiteral(" DROP MASKED;"));
}

} // namespace Tarnwick::SchemaCompare
