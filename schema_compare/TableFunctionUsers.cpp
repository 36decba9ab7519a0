// Checks, defaults and computed columns that call a function the plan changes. SQL
// Server refuses to alter or drop a function while a table's checks, defaults or
// computed columns use it, so they are dropped first, with what depends on such a
// computed column, and added back as the target had them right after the function is
// made again, all in the deploy's one transaction.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "schema_compare/CodeText.h"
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
        // Its parameters or return type change, so a call the target's table makes may
        // no longer bind, and one made again as the target had it neither.
        bool Signature = false;
        // It loses schema binding, so a persisted, indexed or key column over it can not
        // be made again.
        bool LosesBinding = false;
    };
    QHash<QString, Changing> changing;
    const auto routineName = [](const RoutineInfo& r) { return r.FullName(); };
    for (const PlanContext::CodeWork& work : plan_.CodeCreates.Values()) {
        const RoutineInfo* routine
            = work.Kind == SchemaObjectKind::Function ? plan_.Find(plan_.Target.Routines, routineName, work.Name) : nullptr;
        if (!routine || routine->IsProcedure())
            continue;
        const RoutineInfo* made = work.From ? plan_.Find(work.From->Routines, routineName, work.Name) : nullptr;
        const auto signature = [](const RoutineInfo& r) {
            QStringList parts{r.ReturnType.value_or(QString())};
            for (const ParameterInfo& p : r.Parameters)
                parts.append(Core::OrdinalIgnoreCase::Key(p.Name) + u' ' + QString(p.Type).remove(u' ').toLower());
            return parts;
        };
        changing.insert(plan_.NameKey(routine->FullName()),
            Changing{routine->FullName(), !plan_.TableCodeCreates.contains(plan_.NameKey(work.Name)),
                made && signature(*made) != signature(*routine), made && routine->IsSchemaBound && !made->IsSchemaBound});
    }
    // A table type is made only whole, and code that takes it keeps it: the plan can
    // not free one whose column calls a function it alters or drops.
    QHash<QString, QString> dropped;
    for (const PlanContext::CodeWork& work : plan_.CodeDrops.Values())
        if (work.Kind == SchemaObjectKind::Function)
            dropped.insert(plan_.NameKey(work.Name), work.Name);
    for (const UserTypeInfo& type : plan_.Target.UserTypes) {
        if (!type.IsTableType)
            continue;
        QStringList used;
        for (const ColumnInfo& column : type.Columns)
            for (const OptionalText& expression : {column.Computed, column.Default})
                for (const auto& [schema, name] : Calls(expression.value_or(QString()))) {
                    const QString key = plan_.NameKey(schema + u'.' + name);
                    const QString function = changing.contains(key) ? changing.value(key).Name : dropped.value(key);
                    if (!function.isEmpty() && !used.contains(function))
                        used.append(function);
                }
        for (const QString& function : used)
            plan_.Warn(QStringLiteral("Function ") + function + QStringLiteral(" is changed or dropped while a column of table type ")
                + type.FullName() + QStringLiteral(" uses it, so the deploy will stop: change them by hand."));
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
        bool signature = false;
        QStringList unbound;
        const auto callsChanging = [&](const OptionalText& expression) {
            bool found = false;
            for (const auto& [schema, name] : Calls(expression.value_or(QString()))) {
                const auto it = changing.constFind(plan_.NameKey(schema + u'.' + name));
                if (it == changing.cend())
                    continue;
                found = true;
                late = late || it->Late;
                signature = signature || it->Signature;
                if (it->LosesBinding && !unbound.contains(it->Name))
                    unbound.append(it->Name);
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
        // User statistics over a dropped column would keep it from being dropped.
        QList<const StatisticsInfo*> statistics;
        for (const StatisticsInfo& st : t.Statistics) {
            if (std::any_of(st.Columns.begin(), st.Columns.end(), onComputed) || Mentions(st.Filter, computedNames))
                statistics.append(&st);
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
        // What is added back is the target's call: with other parameters or another
        // return type it may not bind, unless the user chose the table, whose source
        // makes the call the new function takes.
        if (signature && !plan_.IsChosen(SchemaObjectKind::Table, t.FullName()))
            possible = false;
        // A persisted, indexed or key column over a function that loses schema binding
        // can not be made again; the warning that the deploy will stop stands.
        if (!unbound.isEmpty()) {
            const auto keeps = [&](const ColumnInfo* column) {
                return column->IsPersisted
                    || std::any_of(indexes.begin(), indexes.end(), [&](const IndexInfo* index) {
                           return std::any_of(index->Columns.begin(), index->Columns.end(),
                               [&](const IndexColumn& c) { return plan_.NameEquals(c.Name, column->Name); });
                       });
            };
            possible = possible && std::none_of(computed.begin(), computed.end(), keeps);
        }

        QList<PointingKey> keys;
        QStringList laterKeys; // constraint keys of planned foreign key adds that wait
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
            // A foreign key the plan adds to it (of a new table, or one the target lacks)
            // waits for the key when the key comes back only after the code.
            if (!late)
                continue;
            for (const TableInfo& other : plan_.Source.Tables)
                for (const ForeignKeyInfo& key : other.ForeignKeys) {
                    const QString constraint = ConstraintKey(other, key.Name);
                    if (plan_.NameEquals(key.ReferencedSchema + u'.' + key.ReferencedTable, t.FullName())
                        && sortedKeys(key.ReferencedColumns.List()) == sortedKeys(keyColumns) && plan_.ConstraintAdds.Contains(constraint)
                        && !plan_.ConstraintDrops.Contains(constraint) && !laterKeys.contains(constraint))
                        laterKeys.append(constraint);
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
        for (const StatisticsInfo* st : statistics)
            drops.append(QStringLiteral("DROP STATISTICS ") + q + u'.' + TableScript::Quote(st->Name) + u';');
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
        // A default SQL Server named comes back without a name, so SQL Server names it
        // again as it would have.
        for (const ColumnInfo* column : defaults)
            adds.append(QStringLiteral("ALTER TABLE ") + q + QStringLiteral(" ADD ")
                + (SystemName::Matches(column->DefaultName)
                        ? QString()
                        : QStringLiteral("CONSTRAINT ") + TableScript::Quote(*column->DefaultName) + u' ')
                + QStringLiteral("DEFAULT ") + *column->Default + QStringLiteral(" FOR ") + TableScript::Quote(column->Name) + u';');
        // A check the target had not checked against its rows comes back unchecked too.
        for (const CheckConstraintInfo* check : checks) {
            const bool unchecked = check->IsDisabled || check->IsNotTrusted;
            QString batch = QStringLiteral("ALTER TABLE ") + q + (unchecked ? QStringLiteral(" WITH NOCHECK") : QStringLiteral(" WITH CHECK"))
                + QStringLiteral(" ADD ") + TableScript::CheckLine(*check) + u';';
            if (check->IsDisabled)
                batch += QStringLiteral("\nALTER TABLE ") + q + QStringLiteral(" NOCHECK CONSTRAINT ") + TableScript::Quote(check->Name)
                    + u';';
            adds.append(batch);
        }
        for (const IndexInfo* index : indexes)
            adds.append(IndexBatch(q, *index));
        for (const StatisticsInfo* st : statistics)
            adds.append(TableScript::CreateStatistics(q, *st) + u';');
        for (const PointingKey& key : keys)
            adds.append(ForeignKeyBatch(*key.Table, *key.Key));
        for (const QString& constraint : laterKeys) {
            adds.append(plan_.ConstraintAdds.Find(constraint)->Batches.List());
            plan_.ConstraintAdds.Remove(constraint);
        }
        // The parts made again lost their own descriptions and properties.
        QStringList partProperties;
        const auto partProperty = [&](const QString& type, const QString& name, const std::optional<PropertyValue>& description,
                                      const Core::SharedList<ExtendedProperty>& extended) {
            partProperties.append(PlanContext::PropertyCalls(QStringLiteral("table ") + t.FullName() + u' ' + type.toLower() + u' ' + name,
                PlanContext::PartLocation(location, type, name), description, extended, std::nullopt, {}));
        };
        for (const IndexInfo* index : indexes) {
            partProperty(QStringLiteral("INDEX"), index->Name, index->Description, index->ExtendedProperties);
            if (IsKeyConstraint(*index))
                partProperty(QStringLiteral("CONSTRAINT"), index->Name, index->ConstraintDescription, index->ConstraintProperties);
        }
        for (const CheckConstraintInfo* check : checks)
            partProperty(QStringLiteral("CONSTRAINT"), check->Name, check->Description, check->ExtendedProperties);
        for (const ColumnInfo* column : defaults)
            if (!SystemName::Matches(column->DefaultName))
                partProperty(QStringLiteral("CONSTRAINT"), *column->DefaultName, column->DefaultDescription, column->DefaultProperties);
        for (const PointingKey& key : keys)
            partProperties.append(PlanContext::PropertyCalls(
                QStringLiteral("table ") + key.Table->FullName() + QStringLiteral(" constraint ") + key.Key->Name,
                PlanContext::PartLocation(PlanContext::ObjectLocation(QStringLiteral("TABLE"), key.Table->Schema, key.Table->Name),
                    QStringLiteral("CONSTRAINT"), key.Key->Name),
                key.Key->Description, key.Key->ExtendedProperties, std::nullopt, {}));
        if (!partProperties.isEmpty())
            adds.append(PlanContext::PropertyDeclarations(partProperties) + u'\n' + partProperties.join(u'\n'));
        if (!computed.isEmpty())
            adds.append(RefreshViewsOver(t));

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
                + QStringLiteral(" changes and made again, which reads the whole table")
                + (!index->IsDisabled         ? QStringLiteral(".")
                        : index->IsUnique || index->IsPrimaryKey
                        ? QStringLiteral("; it is disabled, so it is disabled again after, but making it stops the deploy if the rows now hold duplicates.")
                        : QStringLiteral("; it is disabled, so it is disabled again after.")));
    }
}

} // namespace Tarnwick::SchemaCompare
