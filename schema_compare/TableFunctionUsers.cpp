// Checks, defaults and computed columns that call a function the plan changes. SQL
// Server refuses to alter or drop a function while a table's checks, defaults or
// computed columns use it, so they are dropped first, with what depends on such a
// computed column, and added back as the target had them right after the function is
// made again, all in the deploy's one transaction.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <QRegularExpression>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;

namespace {

// The functions that an expression calls, as schema and name: SQL Server binds a
// scalar function only by its two-part name.
QList<std::pair<QString, QString>> Calls(const QString& expression)
{
    static const QString part = QStringLiteral("(?:\\[((?:[^\\]]|\\]\\])+)\\]|([A-Za-z_#@][\\w#@$]*))");
    static const QRegularExpression call(part + QStringLiteral("\\s*\\.\\s*") + part + QStringLiteral("\\s*\\("));
    QList<std::pair<QString, QString>> calls;
    const auto unquote = [](const QRegularExpressionMatch& m, int first) {
        return m.hasCaptured(first) ? m.captured(first).replace(QStringLiteral("]]"), QStringLiteral("]")) : m.captured(first + 1);
    };
    for (auto it = call.globalMatch(expression); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        calls.append({unquote(m, 1), unquote(m, 3)});
    }
    return calls;
}

bool IsKeyConstraint(const IndexInfo& index)
{
    return index.IsPrimaryKey || index.IsUniqueConstraint;
}

QString Functions(const QStringList& names)
{
    return (names.size() == 1 ? QStringLiteral("function ") : QStringLiteral("functions ")) + names.join(QStringLiteral(", "));
}

} // namespace

void TablePlanner::FreeTablesFromChangingFunctions()
{
    // The target's functions that the plan alters or drops and makes again, and whether
    // that happens only in the code phase after the table changes.
    struct Changing {
        QString Name;
        bool Late = false;
    };
    QHash<QString, Changing> changing;
    const auto routineName = [](const RoutineInfo& r) { return r.FullName(); };
    for (const PlanContext::CodeWork& work : plan_.CodeCreates.Values()) {
        const RoutineInfo* routine
            = work.Kind == SchemaObjectKind::Function ? plan_.Find(plan_.Target.Routines, routineName, work.Name) : nullptr;
        if (!routine || routine->IsProcedure())
            continue;
        changing.insert(plan_.NameKey(routine->FullName()),
            Changing{routine->FullName(), !plan_.TableCodeCreates.contains(plan_.NameKey(work.Name))});
    }
    if (changing.isEmpty())
        return;

    const OptionalText collation = plan_.Target.Properties.Collation;
    for (const TableInfo& t : plan_.Target.Tables) {
        const QString tableKey = plan_.NameKey(t.FullName());
        if (plan_.DroppedTables.contains(tableKey))
            continue;
        const auto droppedByChange = [&](QStringView kind, const QString& name) {
            return plan_.PartsDroppedByTableChanges.contains(PlanContext::PartKey(tableKey, kind, plan_.NameKey(name)));
        };
        QStringList functions;
        bool late = false;
        const auto callsChanging = [&](const OptionalText& expression) {
            bool found = false;
            for (const auto& [schema, name] : Calls(expression.value_or(QString()))) {
                const auto it = changing.constFind(plan_.NameKey(schema + u'.' + name));
                if (it == changing.cend())
                    continue;
                found = true;
                late = late || it->Late;
                if (!functions.contains(it->Name))
                    functions.append(it->Name);
            }
            return found;
        };

        // What calls the functions and is still on the table when they change.
        QList<const CheckConstraintInfo*> checks;
        QList<const ColumnInfo*> defaults;
        QList<const ColumnInfo*> computed;
        QStringList computedNames;
        for (const CheckConstraintInfo& check : t.CheckConstraints) {
            if (!droppedByChange(u"check", check.Name) && callsChanging(check.Definition))
                checks.append(&check);
        }
        for (const ColumnInfo& column : t.Columns) {
            if (droppedByChange(u"column", column.Name))
                continue;
            if (column.Default && !droppedByChange(u"default", column.Name) && callsChanging(column.Default))
                defaults.append(&column);
            if (column.Computed && callsChanging(column.Computed)) {
                computed.append(&column);
                computedNames.append(column.Name);
            }
        }
        if (checks.isEmpty() && defaults.isEmpty() && computed.isEmpty())
            continue;

        // A computed column takes with it the computed columns, checks, indexes and
        // foreign keys over it, and the foreign keys that point to such an index.
        for (bool found = true; found;) {
            found = false;
            for (const ColumnInfo& column : t.Columns) {
                if (!column.Computed || computedNames.contains(column.Name) || droppedByChange(u"column", column.Name)
                    || !Mentions(column.Computed, computedNames))
                    continue;
                computed.append(&column);
                computedNames.append(column.Name);
                found = true;
            }
        }
        const auto onComputed = [&](const QString& column) {
            return std::any_of(computedNames.begin(), computedNames.end(), [&](const QString& c) { return plan_.NameEquals(c, column); });
        };
        for (const CheckConstraintInfo& check : t.CheckConstraints) {
            if (!checks.contains(&check) && !droppedByChange(u"check", check.Name)
                && ((check.Column && onComputed(*check.Column)) || Mentions(check.Definition, computedNames)))
                checks.append(&check);
        }
        QList<const IndexInfo*> indexes;
        for (const IndexInfo& index : t.Indexes) {
            const bool over
                = std::any_of(index.Columns.begin(), index.Columns.end(), [&](const IndexColumn& c) { return onComputed(c.Name); })
                || Mentions(index.Filter, computedNames);
            if (over && !droppedByChange(u"index", index.Name))
                indexes.append(&index);
        }
        const QString q = TableScript::QuoteName(t.Schema, t.Name);
        // Either way out means that the plan can not free the table, and the warning
        // that the deploy will stop stands.
        bool possible = computed.isEmpty() || !IsVersioned(t);
        for (const ColumnInfo* column : defaults)
            possible = possible && column->DefaultName.has_value();
        for (const IndexInfo* index : indexes)
            possible = possible && (IsKeyConstraint(*index) || TableScript::CreateIndex(q, *index));
        // The table's own change runs between a function made after it and the table's
        // parts given back then; the rare case is left to the user.
        if (late && plan_.IsChosen(SchemaObjectKind::Table, t.FullName(), ObjectState::Different))
            possible = false;

        QList<PointingKey> keys;
        const auto takeKey = [&](const PointingKey& key) {
            const bool planned = plan_.ConstraintDrops.Contains(ConstraintKey(*key.Table, key.Key->Name));
            if (planned) {
                // Dropped and added back by the plan already; added back too early
                // when a function is made after the table changes.
                possible = possible && !late;
                return;
            }
            if (std::none_of(keys.begin(), keys.end(), [&](const PointingKey& k) { return k.Key == key.Key; }))
                keys.append(key);
        };
        for (const ForeignKeyInfo& key : t.ForeignKeys) {
            if (std::any_of(key.Columns.begin(), key.Columns.end(), [&](const QString& c) { return onComputed(c); }))
                takeKey(PointingKey{&t, &key});
        }
        const auto sortedKeys = [](QStringList names) {
            for (QString& name : names)
                name = Core::OrdinalIgnoreCase::Key(name);
            std::sort(names.begin(), names.end());
            return names;
        };
        for (const IndexInfo* index : indexes) {
            if (!index->IsPrimaryKey && !index->IsUnique)
                continue;
            QStringList keyColumns;
            for (const IndexColumn& column : index->KeyColumns())
                keyColumns.append(column.Name);
            for (const PointingKey& pointing : KeysPointingTo(t.FullName())) {
                if (!plan_.DroppedTables.contains(plan_.NameKey(pointing.Table->FullName()))
                    && sortedKeys(pointing.Key->ReferencedColumns.List()) == sortedKeys(keyColumns))
                    takeKey(pointing);
            }
        }
        // Schema-bound code over the table keeps a computed column from being dropped,
        // unless the plan drops that code first and, before the column is back, does
        // not make it again. (The model knows which tables code uses, not which
        // columns, so any such code counts, as for the table changes.)
        for (const PlanContext::TargetCodeEntry& entry : plan_.TargetCode()) {
            if (!possible || computed.isEmpty())
                break;
            if (!entry.SchemaBound)
                continue;
            const QStringList uses = plan_.Graph(plan_.Target).LocalUsesOf(entry.FullName);
            if (std::none_of(uses.begin(), uses.end(), [&](const QString& used) { return plan_.NameEquals(used, t.FullName()); }))
                continue;
            if (late || !plan_.CodeDrops.Contains(plan_.NameKey(entry.FullName)))
                possible = false;
        }
        if (!possible)
            continue;

        QStringList drops;
        QStringList adds;
        const auto dropConstraint = [](const TableInfo& table, const QString& name) {
            return QStringLiteral("ALTER TABLE ") + TableScript::QuoteName(table.Schema, table.Name) + QStringLiteral(" DROP CONSTRAINT ")
                + TableScript::Quote(name) + u';';
        };
        for (const PointingKey& key : keys)
            drops.append(dropConstraint(*key.Table, key.Key->Name));
        for (const IndexInfo* index : indexes)
            drops.append(IsKeyConstraint(*index)
                    ? dropConstraint(t, index->Name)
                    : QStringLiteral("DROP INDEX ") + TableScript::Quote(index->Name) + QStringLiteral(" ON ") + q + u';');
        for (const CheckConstraintInfo* check : checks)
            drops.append(dropConstraint(t, check->Name));
        for (const ColumnInfo* column : defaults)
            drops.append(dropConstraint(t, *column->DefaultName));
        for (auto it = computed.crbegin(); it != computed.crend(); ++it)
            drops.append(QStringLiteral("ALTER TABLE ") + q + QStringLiteral(" DROP COLUMN ") + TableScript::Quote((*it)->Name) + u';');

        // Back as the target had them; a check is checked against every row again.
        for (const ColumnInfo* column : computed)
            adds.append(QStringLiteral("ALTER TABLE ") + q + QStringLiteral(" ADD ") + TableScript::ColumnLine(*column, collation) + u';');
        // A dropped column took its extended properties and the permissions on it.
        const PropertyLocation location = PlanContext::ObjectLocation(QStringLiteral("TABLE"), t.Schema, t.Name);
        QStringList properties;
        for (const ColumnInfo* column : computed)
            properties.append(PlanContext::PropertyCalls(
                QStringLiteral("table ") + t.FullName() + QStringLiteral(" column ") + column->Name,
                PlanContext::PartLocation(location, QStringLiteral("COLUMN"), column->Name), column->Description,
                column->ExtendedProperties, std::nullopt, {}));
        if (!properties.isEmpty())
            adds.append(PlanContext::PropertyDeclarations(properties) + u'\n' + properties.join(u'\n'));
        QStringList grants;
        for (const PermissionInfo& permission : plan_.SecurablePermissions(plan_.Target, PlanContext::ObjectClass, t.FullName())) {
            if (!permission.Column || !onComputed(*permission.Column) || plan_.DroppedPrincipals.contains(plan_.NameKey(permission.Grantee)))
                continue;
            const QString grant = ObjectScript::Grant(permission, plan_.SchemaNames);
            if (!grants.contains(grant))
                grants.append(grant);
        }
        if (!grants.isEmpty())
            adds.append(grants.join(u'\n'));
        for (const ColumnInfo* column : defaults)
            adds.append(QStringLiteral("ALTER TABLE ") + q + QStringLiteral(" ADD CONSTRAINT ") + TableScript::Quote(*column->DefaultName)
                + QStringLiteral(" DEFAULT ") + *column->Default + QStringLiteral(" FOR ") + TableScript::Quote(column->Name) + u';');
        for (const CheckConstraintInfo* check : checks) {
            QString batch = QStringLiteral("ALTER TABLE ") + q
                + (check->IsDisabled ? QStringLiteral(" WITH NOCHECK") : QStringLiteral(" WITH CHECK")) + QStringLiteral(" ADD ")
                + TableScript::CheckLine(*check) + u';';
            if (check->IsDisabled)
                batch += QStringLiteral("\nALTER TABLE ") + q + QStringLiteral(" NOCHECK CONSTRAINT ") + TableScript::Quote(check->Name)
                    + u';';
            adds.append(batch);
        }
        for (const IndexInfo* index : indexes)
            adds.append(IsKeyConstraint(*index)
                    ? QStringLiteral("ALTER TABLE ") + q + QStringLiteral(" ADD ") + TableScript::KeyLine(*index) + u';'
                    : *TableScript::CreateIndex(q, *index) + u';');
        for (const PointingKey& key : keys)
            adds.append(ForeignKeyBatch(*key.Table, *key.Key));

        const QString what = Functions(functions);
        plan_.Add(
            DeployPhase::TableUseDrops, QStringLiteral("Change table ") + t.FullName() + QStringLiteral(": drop what uses ") + what, drops);
        plan_.AddAfterCode(
            functions, QStringLiteral("Change table ") + t.FullName() + QStringLiteral(": add back what uses ") + what, adds);
        for (const QString& function : functions)
            plan_.FreedTableUsers[plan_.NameKey(function)].insert(tableKey);
        const QString x = QStringLiteral("Table ") + t.FullName();
        for (const ColumnInfo* column : computed)
            plan_.Warn(x + QStringLiteral(": computed column ") + column->Name + QStringLiteral(" is dropped while ") + what
                + QStringLiteral(" changes and added back, so it moves to the end of the table")
                + (column->IsPersisted ? QStringLiteral("; as it is persisted, adding it back reads the whole table.")
                                       : QStringLiteral(".")));
        for (const IndexInfo* index : indexes)
            plan_.Warn(x + QStringLiteral(": index ") + index->Name + QStringLiteral(" is dropped while ") + what
                + QStringLiteral(" changes and made again, which reads the whole table."));
    }
}

} // namespace Tarnwick::SchemaCompare
