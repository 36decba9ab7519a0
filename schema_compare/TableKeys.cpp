// Foreign keys and edge constraints: one step per constraint, keyed by table and
// name, and the foreign keys of other tables that a changed key takes with it.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;

QString TablePlanner::ConstraintKey(const TableInfo& table, const QString& name)
{
    return Core::OrdinalIgnoreCase::Key(table.FullName()) + QChar(0x0001) + Core::OrdinalIgnoreCase::Key(name);
}

QList<TablePlanner::PointingKey> TablePlanner::KeysPointingTo(const QString& fullName) const
{
    if (!pointingKeys_) {
        QHash<QString, QList<PointingKey>> index;
        for (const TableInfo& table : plan_.Target.Tables) {
            for (const ForeignKeyInfo& key : table.ForeignKeys)
                index[plan_.NameKey(key.ReferencedFullName())].append(PointingKey{&table, &key});
        }
        pointingKeys_ = std::move(index);
    }
    return pointingKeys_->value(plan_.NameKey(fullName));
}


// ---- constraints -------------------------------------------------------------

void TablePlanner::DropConstraint(const TableInfo& table, const QString& name, const QString& what)
{
    plan_.ConstraintDrops.Set(ConstraintKey(table, name),
                               plan_.Step(QStringLiteral("Drop ") + what + u' ' + name + QStringLiteral(" from ") + table.FullName(),
                                          {QStringLiteral("ALTER TABLE ") + TableScript::QuoteName(table.Schema, table.Name)
                                           + QStringLiteral(" DROP CONSTRAINT ") + TableScript::Quote(name) + u';'}));
}

void TablePlanner::DropForeignKey(const TableInfo& table, const ForeignKeyInfo& key)
{
    DropConstraint(table, key.Name, QStringLiteral("foreign key"));
}

QString TablePlanner::ForeignKeyBatch(const TableInfo& table, const ForeignKeyInfo& key)
{
    const QString qn = TableScript::QuoteName(table.Schema, table.Name);
    QString statement = TableScript::AddForeignKey(qn, key);
    if (key.IsNotTrusted || key.IsDisabled) {
        const QString head = QStringLiteral("ALTER TABLE ") + qn + QStringLiteral(" ADD");
        statement = QStringLiteral("ALTER TABLE ") + qn + QStringLiteral(" WITH NOCHECK ADD") + statement.mid(head.size());
    }
    QString batch = statement + u';';
    if (key.IsDisabled)
        batch += QStringLiteral("\nALTER TABLE ") + qn + QStringLiteral(" NOCHECK CONSTRAINT ") + TableScript::Quote(key.Name) + u';';
    return batch;
}

void TablePlanner::AddForeignKey(const TableInfo& table, const ForeignKeyInfo& key)
{
    plan_.ConstraintAdds.Set(ConstraintKey(table, key.Name),
                              plan_.Step(QStringLiteral("Add foreign key ") + key.Name + QStringLiteral(" to ") + table.FullName(),
                                         {ForeignKeyBatch(table, key)}));
}

void TablePlanner::AddEdge(const TableInfo& table, const EdgeConstraintInfo& constraint)
{
    const QString qn = TableScript::QuoteName(table.Schema, table.Name);
    QString batch = QStringLiteral("ALTER TABLE ") + qn + (constraint.IsDisabled ? QStringLiteral(" WITH NOCHECK") : QString())
        + QStringLiteral(" ADD ") + TableScript::EdgeLine(constraint) + u';';
    if (constraint.IsDisabled)
        batch += QStringLiteral("\nALTER TABLE ") + qn + QStringLiteral(" NOCHECK CONSTRAINT ") + TableScript::Quote(constraint.Name)
            + u';';
    plan_.ConstraintAdds.Set(ConstraintKey(table, constraint.Name),
                              plan_.Step(QStringLiteral("Add edge constraint ") + constraint.Name + QStringLiteral(" to ") + table.FullName(),
                                         {batch}));
}

void TablePlanner::RebuildPointingKeys(const TableInfo& t, const QList<IndexInfo>& droppedKeys, const QSet<QString>& changed)
{
    const auto sortedNames = [](QStringList names) {
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return Core::OrdinalIgnoreCase::Compare(a, b) < 0;
        });
        return names;
    };
    for (const PointingKey& pointing : KeysPointingTo(t.FullName())) {
        const TableInfo& p = *pointing.Table;
        const ForeignKeyInfo& f = *pointing.Key;
        if (plan_.DroppedTables.contains(plan_.NameKey(p.FullName())))
            continue;
        {
            const QStringList referenced = sortedNames(f.ReferencedColumns.List());
            bool rebuild = std::any_of(f.ReferencedColumns.begin(), f.ReferencedColumns.end(),
                                       [&](const QString& c) { return changed.contains(plan_.NameKey(c)); });
            for (const IndexInfo& k : droppedKeys) {
                QStringList keyColumns;
                for (const IndexColumn& column : k.KeyColumns())
                    keyColumns.append(column.Name);
                keyColumns = sortedNames(keyColumns);
                if (keyColumns.size() == referenced.size()
                    && std::equal(keyColumns.begin(), keyColumns.end(), referenced.begin(),
                                  [&](const QString& a, const QString& b) { return plan_.NameEquals(a, b); }))
                    rebuild = true;
            }
            if (!rebuild || plan_.NameEquals(p.FullName(), t.FullName()))
                continue;

            DropConstraint(p, f.Name, QStringLiteral("foreign key"));
            if (plan_.IsChosen(SchemaObjectKind::Table, p.FullName())) {
                const TableInfo* sp = plan_.Find(plan_.Source.Tables, [](const TableInfo& x) { return x.FullName(); }, p.FullName());
                const ForeignKeyInfo* sf
                    = sp ? plan_.Find(sp->ForeignKeys, [](const ForeignKeyInfo& k) -> const QString& { return k.Name; }, f.Name) : nullptr;
                if (sf)
                    AddForeignKey(p, *sf);
            } else {
                AddForeignKey(p, f);
                plan_.Warn(QStringLiteral("Foreign key ") + f.Name + QStringLiteral(" on ") + p.FullName()
                           + QStringLiteral(" is dropped and added back, since the key of ") + t.FullName() + QStringLiteral(" it points to changes."));
                if (!KeepsKeyFor(p, f, t.FullName()))
                    plan_.Warn(QStringLiteral("Foreign key ") + f.Name + QStringLiteral(" on ") + p.FullName()
                               + QStringLiteral(" can not be added back, since ") + t.FullName()
                               + QStringLiteral(" will have no primary key or unique index on the same columns and types, so the deploy will stop."));
            }
        }
    }
}

// Whether the table as the source has it still offers the key of an unchosen foreign
// key: a primary key or unique index on the same columns, of the same base types.
bool TablePlanner::KeepsKeyFor(const TableInfo& pointing, const ForeignKeyInfo& key, const QString& tableName) const
{
    const TableInfo* table = plan_.Find(plan_.Source.Tables, [](const TableInfo& x) { return x.FullName(); }, tableName);
    if (!table)
        return false;
    const auto same = [&](const QStringList& a, const QStringList& b) {
        return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const QString& x) {
                   return std::any_of(b.begin(), b.end(), [&](const QString& y) { return plan_.NameEquals(x, y); });
               });
    };
    const bool hasKey = std::any_of(table->Indexes.begin(), table->Indexes.end(), [&](const IndexInfo& index) {
        if (!(index.IsPrimaryKey || index.IsUnique) || index.Filter)
            return false;
        QStringList columns;
        for (const IndexColumn& column : index.KeyColumns())
            columns.append(column.Name);
        return same(columns, key.ReferencedColumns.List());
    });
    if (!hasKey)
        return false;
    const auto columnName = [](const ColumnInfo& c) -> const QString& { return c.Name; };
    for (qsizetype i = 0; i < key.Columns.size() && i < key.ReferencedColumns.size(); ++i) {
        const ColumnInfo* from = plan_.Find(pointing.Columns, columnName, key.Columns[i]);
        const ColumnInfo* to = plan_.Find(table->Columns, columnName, key.ReferencedColumns[i]);
        if (!from || !to || !SameKeyType(from->Type, to->Type))
            return false;
    }
    return true;
}

// Types a foreign key can join: the same type name and, for decimal and numeric, the
// same precision and scale. Alias types are not looked through.
bool TablePlanner::SameKeyType(const QString& a, const QString& b)
{
    const auto base = [](const QString& type) { return type.section(u'(', 0, 0).trimmed().toLower(); };
    if (base(a) != base(b))
        return false;
    const QString name = base(a);
    if (name == u"decimal" || name == u"numeric")
        return QString(a).remove(u' ').compare(QString(b).remove(u' '), Qt::CaseInsensitive) == 0;
    return true;
}

} // namespace Tarnwick::SchemaCompare
