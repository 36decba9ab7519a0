// The plan context's lookups that more than one kind planner asks: what uses what,
// which objects are chosen, who holds a type, which tables use a function, which code
// the target has and which of its views are made again.

#include "schema_compare/PlanContext.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;

const DependencyGraph& PlanContext::Graph(const DatabaseSchema& schema) const
{
    std::optional<DependencyGraph>& graph = &schema == &Source ? sourceGraph_ : targetGraph_;
    if (!graph)
        graph.emplace(schema, Names);
    return *graph;
}

const QList<DependencyInfo>& PlanContext::UsesOf(const DatabaseSchema& schema, const QString& fullName) const
{
    return Graph(schema).UsesOf(fullName);
}

bool PlanContext::IsChosen(SchemaObjectKind kind, const QString& name, std::optional<ObjectState> state) const
{
    const auto it = chosenStates_.constFind(QString::number(int(kind)) + u'|' + NameKey(name));
    return it != chosenStates_.cend() && (!state || *it == *state);
}

// Who uses a type once the plan has run: a column whose table the plan drops, which
// the plan drops, or which it changes to another type no longer holds it.
PlanContext::TypeUse PlanContext::TypeUsers(const QString& typeFullName) const
{
    TypeUse use;
    const auto byName = [](const ColumnInfo& c) -> const QString& { return c.Name; };
    const UserTypeInfo* type = Find(Target.UserTypes, [](const UserTypeInfo& t) { return t.FullName(); }, typeFullName);
    const auto isType = [&](const QString& written) {
        return type ? Names.NamesType(written, type->Schema, type->Name) : NameEquals(written, typeFullName);
    };
    for (const TableInfo& table : Target.Tables) {
        const bool tableDropped = DroppedTables.contains(NameKey(table.FullName()));
        const TableInfo* source = IsChosen(SchemaObjectKind::Table, table.FullName(), ObjectState::Different)
            ? Find(Source.Tables, [](const TableInfo& t) { return t.FullName(); }, table.FullName())
            : nullptr;
        for (const ColumnInfo& column : table.Columns) {
            if (!isType(column.Type) || tableDropped)
                continue;
            const ColumnInfo* sourceColumn = source ? Find(source->Columns, byName, column.Name) : nullptr;
            if (source && !sourceColumn)
                continue;
            if (sourceColumn && !isType(sourceColumn->Type) && !sourceColumn->Computed) {
                use.Changing.append(table.FullName() + u'.' + column.Name);
                continue;
            }
            use.Kept.append(table.FullName() + u'.' + column.Name);
        }
    }
    // A table type's column holds the type until the table type is dropped, or made
    // again without it; table types go before alias types. A table type chosen to be
    // dropped still holds it when the plan leaves it as it is, since code that is not
    // chosen takes it.
    const auto byFullName = [](const UserTypeInfo& t) { return t.FullName(); };
    for (const UserTypeInfo& tableType : Target.UserTypes) {
        if (!tableType.IsTableType)
            continue;
        const UserTypeInfo* remade = IsChosen(SchemaObjectKind::Type, tableType.FullName(), ObjectState::Different)
            ? Find(Source.UserTypes, byFullName, tableType.FullName())
            : nullptr;
        for (const ColumnInfo& column : tableType.Columns) {
            if (!isType(column.Type))
                continue;
            if (IsChosen(SchemaObjectKind::Type, tableType.FullName(), ObjectState::OnlyInTarget)
                && TypeUsers(tableType.FullName()).Kept.isEmpty())
                break;
            const bool keeps = !remade || std::any_of(remade->Columns.begin(), remade->Columns.end(), [&](const ColumnInfo& c) {
                return isType(c.Type);
            });
            if (keeps)
                use.Kept.append(tableType.FullName() + u'.' + column.Name);
        }
    }
    // A type that the plan does not make again can not be given back to the code
    // that is not chosen and takes it as a parameter.
    if (!Find(Source.UserTypes, byFullName, typeFullName)) {
        for (const RoutineInfo& routine : Target.Routines) {
            if (IsChosen(routine.IsProcedure() ? SchemaObjectKind::Procedure : SchemaObjectKind::Function, routine.FullName()))
                continue;
            for (const ParameterInfo& parameter : routine.Parameters)
                if (isType(parameter.Type)) {
                    use.Kept.append(routine.FullName() + QStringLiteral(" (parameter ") + parameter.Name + u')');
                    break;
                }
        }
    }
    return use;
}

bool PlanContext::FreedByTableChanges(const UserTypeInfo& type) const
{
    if (!IsChosen(SchemaObjectKind::Type, type.FullName(), ObjectState::OnlyInTarget))
        return false;
    const TypeUse use = TypeUsers(type.FullName());
    return use.Kept.isEmpty() && !use.Changing.isEmpty();
}

QList<PlanContext::TargetCodeEntry> PlanContext::TargetCode() const
{
    QList<TargetCodeEntry> entries;
    for (const ViewInfo& view : Target.Views)
        entries.append(TargetCodeEntry{view.FullName(), SchemaObjectKind::View, view.IsSchemaBound});
    for (const RoutineInfo& routine : Target.Routines)
        entries.append(TargetCodeEntry{routine.FullName(),
                                       routine.IsProcedure() ? SchemaObjectKind::Procedure : SchemaObjectKind::Function,
                                       routine.IsSchemaBound});
    return entries;
}

QStringList PlanContext::TablesUsing(const DatabaseSchema& schema, const QString& fullName) const
{
    QStringList tables;
    for (const QString& user : Graph(schema).UsersOf(fullName)) {
        if (Find(schema.Tables, [](const TableInfo& t) { return t.FullName(); }, user))
            tables.append(user);
    }
    return tables;
}

QStringList PlanContext::KeptTableUsers(const QString& fullName) const
{
    QStringList kept;
    const QSet<QString> freed = FreedTableUsers.value(NameKey(fullName));
    for (const QString& table : TablesUsing(Target, fullName)) {
        if (DroppedTables.contains(NameKey(table)) || freed.contains(NameKey(table)))
            continue;
        if (IsChosen(SchemaObjectKind::Table, table)) {
            const QStringList uses = Graph(Source).LocalUsesOf(table);
            if (std::none_of(uses.begin(), uses.end(), [&](const QString& used) { return NameEquals(used, fullName); }))
                continue;
        }
        kept.append(table);
    }
    return kept;
}

void PlanContext::WarnAboutBoundUsersOfDropped(const QString& display, const QString& fullName)
{
    for (const TargetCodeEntry& entry : TargetCode()) {
        if (!entry.SchemaBound || IsChosen(entry.Kind, entry.FullName) || NameEquals(entry.FullName, fullName))
            continue;
        const QStringList uses = Graph(Target).LocalUsesOf(entry.FullName);
        const bool bound = std::any_of(uses.begin(), uses.end(), [&](const QString& used) { return NameEquals(used, fullName); });
        if (bound)
            Warn(display + QStringLiteral(" is dropped while schema-bound ") + SchemaDeployer::KindText(entry.Kind) + u' '
                 + entry.FullName + QStringLiteral(" uses it, so the deploy will stop."));
    }
}

bool PlanContext::IsRemadeView(const QString& fullName) const
{
    const QString key = NameKey(fullName);
    const CodeWork* drop = CodeDrops.Find(key);
    return drop && drop->Kind == SchemaObjectKind::View && drop->Step.Comment.endsWith(QStringLiteral(" to make it again"))
        && CodeCreates.Contains(key);
}

} // namespace Tarnwick::SchemaCompare
