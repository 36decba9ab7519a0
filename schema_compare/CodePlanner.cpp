// Views, functions and procedures: replayed from their own definitions, altered in
// place where the kind of module stays, dropped and made again where it cannot, and
// rebuilt around the table and type changes that schema binding would block.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

const QString RemadeSuffix = QStringLiteral(" to make it again");

bool CodeChanged(const ComparedObject& object)
{
    return std::any_of(object.Changes.begin(), object.Changes.end(), [](const SchemaChange& change) {
        return change.What == u"Code" || change.What == u"ANSI_NULLS" || change.What == u"QUOTED_IDENTIFIER";
    });
}

} // namespace

QString CodePlanner::CodeKeyword(SchemaObjectKind kind)
{
    switch (kind) {
    case SchemaObjectKind::View:
        return QStringLiteral("VIEW");
    case SchemaObjectKind::Function:
        return QStringLiteral("FUNCTION");
    default:
        return QStringLiteral("PROCEDURE");
    }
}

QStringList CodePlanner::WithSettings(const QString& definition, bool ansiNulls, bool quotedIdentifier)
{
    if (ansiNulls && quotedIdentifier)
        return {definition};
    const auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
    return {QStringLiteral("SET ANSI_NULLS ") + onOff(ansiNulls) + QStringLiteral(";\nSET QUOTED_IDENTIFIER ")
                + onOff(quotedIdentifier) + u';',
            definition, QStringLiteral("SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;")};
}

const CodePlanner::CodeIndex& CodePlanner::IndexOf(const DatabaseSchema& schema) const
{
    auto index = indexes_.find(&schema);
    if (index != indexes_.end())
        return *index;
    CodeIndex made;
    const auto first = [](QHash<QString, qsizetype>& into, const QString& key, qsizetype at) {
        if (!into.contains(key))
            into.insert(key, at);
    };
    for (qsizetype i = 0; i < schema.Views.size(); ++i) {
        const QString fullName = schema.Views[i].FullName();
        first(made.Views, plan_.NameKey(fullName), i);
        first(made.ExactViews, fullName, i);
    }
    for (qsizetype i = 0; i < schema.Routines.size(); ++i) {
        const RoutineInfo& routine = schema.Routines[i];
        const QString fullName = routine.FullName();
        first(routine.IsProcedure() ? made.Procedures : made.Functions, plan_.NameKey(fullName), i);
        first(made.ExactRoutines, fullName, i);
    }
    return *indexes_.insert(&schema, std::move(made));
}

const ViewInfo* CodePlanner::FindView(const DatabaseSchema& schema, const QString& name) const
{
    const CodeIndex& index = IndexOf(schema);
    const auto found = index.Views.constFind(plan_.NameKey(name));
    return found == index.Views.cend() ? nullptr : &schema.Views[*found];
}

const RoutineInfo* CodePlanner::FindRoutine(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const
{
    const CodeIndex& index = IndexOf(schema);
    const QHash<QString, qsizetype>& routines = kind == SchemaObjectKind::Procedure ? index.Procedures : index.Functions;
    const auto found = routines.constFind(plan_.NameKey(name));
    return found == routines.cend() ? nullptr : &schema.Routines[*found];
}

const ViewInfo* CodePlanner::ExactView(const DatabaseSchema& schema, const QString& fullName) const
{
    const CodeIndex& index = IndexOf(schema);
    const auto found = index.ExactViews.constFind(fullName);
    return found == index.ExactViews.cend() ? nullptr : &schema.Views[*found];
}

const RoutineInfo* CodePlanner::ExactRoutine(const DatabaseSchema& schema, const QString& fullName) const
{
    const CodeIndex& index = IndexOf(schema);
    const auto found = index.ExactRoutines.constFind(fullName);
    return found == index.ExactRoutines.cend() ? nullptr : &schema.Routines[*found];
}

CodePlanner::CodeSide CodePlanner::Code(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const
{
    if (kind == SchemaObjectKind::View) {
        if (const ViewInfo* view = FindView(schema, name))
            return CodeSide{view->Definition, QStringLiteral("VIEW"), view->UsesAnsiNulls, view->UsesQuotedIdentifier};
        return {};
    }
    if (const RoutineInfo* routine = FindRoutine(schema, kind, name))
        return CodeSide{routine->Definition, routine->Kind, routine->UsesAnsiNulls, routine->UsesQuotedIdentifier};
    return {};
}

OptionalText CodePlanner::CodeName(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const
{
    if (kind == SchemaObjectKind::View) {
        if (const ViewInfo* view = FindView(schema, name))
            return view->FullName();
        return std::nullopt;
    }
    if (const RoutineInfo* routine = FindRoutine(schema, kind, name))
        return routine->FullName();
    return std::nullopt;
}

QString CodePlanner::CodeQuote(const DatabaseSchema& schema, const QString& fullName) const
{
    if (const ViewInfo* view = ExactView(schema, fullName))
        return TableScript::QuoteName(view->Schema, view->Name);
    if (const RoutineInfo* routine = ExactRoutine(schema, fullName))
        return TableScript::QuoteName(routine->Schema, routine->Name);
    return plan_.ParentName(fullName);
}

void CodePlanner::PutCodeDrop(SchemaObjectKind kind, const QString& targetName, bool remade)
{
    const DeployStep step
        = plan_.Step(QStringLiteral("Drop ") + SchemaDeployer::KindText(kind) + u' ' + targetName + (remade ? RemadeSuffix : QString()),
                     {QStringLiteral("DROP ") + CodeKeyword(kind) + u' ' + CodeQuote(plan_.Target, targetName) + u';'});
    plan_.CodeDrops.Set(plan_.NameKey(targetName), CodeWork{kind, targetName, &plan_.Target, step});
}

void CodePlanner::DeployCode(const ComparedObject& object)
{
    const SchemaObjectKind kind = object.Kind;
    const QString kindWord = SchemaDeployer::KindText(kind);
    const CodeSide src = Code(plan_.Source, kind, object.Name);
    const CodeSide tgt = Code(plan_.Target, kind, object.Name);
    const OptionalText sourceName = CodeName(plan_.Source, kind, object.Name);
    const OptionalText targetName = CodeName(plan_.Target, kind, object.Name);

    if (!sourceName) {
        if (targetName)
            PutCodeDrop(kind, *targetName, false);
        return;
    }

    bool pendingDrop = targetName && plan_.CodeDrops.Contains(plan_.NameKey(*targetName));
    if (!targetName || CodeChanged(object) || pendingDrop) {
        const auto leaveAsItIs = [&] {
            plan_.Warn(SchemaDeployer::KindName(kind) + u' ' + *sourceName
                       + QStringLiteral(" is left as it is, since its code is encrypted or written in .NET."));
        };
        if (src.Definition && SchemaDeployer::HoldsSeparatorLine({*src.Definition})) {
            plan_.Warn(SchemaDeployer::KindName(kind) + u' ' + *sourceName
                       + QStringLiteral(" is left as it is, since a line of its code reads GO, which a script runner takes for the end of a batch."));
            if (pendingDrop)
                plan_.CodeDrops.Remove(plan_.NameKey(*targetName));
            return;
        }
        if (!src.Definition) {
            leaveAsItIs();
            if (pendingDrop)
                plan_.CodeDrops.Remove(plan_.NameKey(*targetName));
            return;
        }
        if (targetName && !tgt.Definition && !pendingDrop) {
            leaveAsItIs();
            return;
        }
        const RoutineInfo* routine = nullptr;
        const ViewInfo* view = nullptr;
        if (kind == SchemaObjectKind::View)
            view = plan_.Find(plan_.Source.Views, [](const ViewInfo& v) { return v.FullName(); }, *sourceName);
        else
            routine = plan_.Find(plan_.Source.Routines, [](const RoutineInfo& r) { return r.FullName(); }, *sourceName);
        const QString schema = view ? view->Schema : routine ? routine->Schema : QString();
        const QString name = view ? view->Name : routine ? routine->Name : *sourceName;
        if (const OptionalText other = plan_.OtherHeaderName(*src.Definition, schema, name)) {
            // Replaying it would make or change the object the header names instead.
            plan_.Warn(SchemaDeployer::KindName(kind) + u' ' + *sourceName + QStringLiteral(" is left out, since its code names ") + *other
                       + QStringLiteral(" (it was renamed after it was made), so running it would make or change the wrong object."));
            if (pendingDrop)
                plan_.CodeDrops.Remove(plan_.NameKey(*targetName));
            return;
        }

        const bool sameType = src.TypeText == tgt.TypeText;
        OptionalText text = src.Definition;
        if (targetName && !pendingDrop)
            text = sameType ? SchemaDeployer::AlterDefinition(*src.Definition) : src.Definition;
        if (!text || (targetName && !pendingDrop && !sameType)) {
            PutCodeDrop(kind, *targetName, true);
            text = src.Definition;
            pendingDrop = true;
        }
        const QString verb = !targetName ? QStringLiteral("Create") : pendingDrop ? QStringLiteral("Make again")
                                                                                  : QStringLiteral("Change");
        if (kind == SchemaObjectKind::View && targetName && !pendingDrop)
            WarnIfBoundViewLosesIndexes(*targetName);
        plan_.CodeCreates.Set(plan_.NameKey(*sourceName),
                                     CodeWork{kind, *sourceName, &plan_.Source,
                                              plan_.Step(verb + u' ' + kindWord + u' ' + *sourceName,
                                                         WithSettings(*text, src.AnsiNulls, src.QuotedIdentifier))});
    }

    const bool fresh = !targetName || pendingDrop;
    plan_.Permissions(kindWord + u' ' + *sourceName, PlanContext::ObjectClass, *sourceName, fresh ? std::nullopt : targetName);
    CodeProperties(kind, plan_.Source, *sourceName, fresh ? nullptr : &plan_.Target, targetName.value_or(QString()));
}

void CodePlanner::RebuildBoundCode()
{
    const QList<TargetCodeEntry> entries = plan_.TargetCode();
    // Chosen views and functions that the plan alters or makes again: SQL Server
    // refuses both while schema-bound code uses them. Those it drops warn below.
    QSet<QString> changingCode, droppedCode;
    for (const ComparedObject& object : plan_.ChosenObjects) {
        if (object.Kind != SchemaObjectKind::View && object.Kind != SchemaObjectKind::Function)
            continue;
        if (object.State == ObjectState::Different && CodeChanged(object))
            changingCode.insert(plan_.NameKey(object.Name));
        else if (object.State == ObjectState::OnlyInTarget) {
            droppedCode.insert(plan_.NameKey(object.Name));
            plan_.WarnAboutBoundUsersOfDropped(SchemaDeployer::KindName(object.Kind) + u' ' + object.Name, object.Name);
        }
    }
    QList<int> marked;
    QSet<QString> markedNames;
    // Marked only through code that changes, not through a table or a type.
    QSet<QString> boundToCode;
    for (bool found = true; found;) {
        found = false;
        for (int i = 0; i < entries.size(); ++i) {
            const TargetCodeEntry& entry = entries[i];
            if (markedNames.contains(plan_.NameKey(entry.FullName)))
                continue;
            bool mark = false;
            bool throughCode = true;
            for (const DependencyInfo& use : plan_.UsesOf(plan_.Target, entry.FullName)) {
                if (use.IsExternal() || !use.ReferencedSchema)
                    continue;
                const QString referenced = plan_.NameKey(*use.ReferencedSchema + u'.' + use.ReferencedName);
                if (use.ReferencedType == QStringLiteral("TYPE") && plan_.DroppedTypes.contains(referenced)) {
                    mark = true;
                    throughCode = false;
                }
                if (entry.SchemaBound && (plan_.ChangedTables.contains(referenced) || markedNames.contains(referenced))) {
                    mark = true;
                    throughCode = throughCode && !plan_.ChangedTables.contains(referenced)
                        && (!markedNames.contains(referenced) || boundToCode.contains(referenced));
                }
                if (entry.SchemaBound && changingCode.contains(referenced) && referenced != plan_.NameKey(entry.FullName))
                    mark = true;
                // Chosen code made again from the source no longer needs what is dropped.
                if (entry.SchemaBound && (droppedCode.contains(referenced) || plan_.DroppedTables.contains(referenced))
                    && plan_.IsChosen(entry.Kind, entry.FullName))
                    mark = true;
            }
            if (mark) {
                marked.append(i);
                markedNames.insert(plan_.NameKey(entry.FullName));
                if (throughCode)
                    boundToCode.insert(plan_.NameKey(entry.FullName));
                found = true;
            }
        }
    }

    for (int i : marked) {
        plan_.NextObject();
        const TargetCodeEntry& entry = entries[i];
        const QString& name = entry.FullName;
        const QString kindWord = SchemaDeployer::KindText(entry.Kind);
        if (plan_.IsChosen(entry.Kind, name)) {
            PutCodeDrop(entry.Kind, name, true);
            continue;
        }
        const CodeSide code = Code(plan_.Target, entry.Kind, name);
        if (!code.Definition) {
            plan_.Warn(SchemaDeployer::KindName(entry.Kind) + u' ' + name
                       + QStringLiteral(" can not be made again, since its code is encrypted or written in .NET, so the deploy will stop."));
            continue;
        }
        if (SchemaDeployer::HoldsSeparatorLine({*code.Definition})) {
            plan_.Warn(SchemaDeployer::KindName(entry.Kind) + u' ' + name
                       + QStringLiteral(" can not be made again, since a line of its code reads GO, so the deploy will stop."));
            continue;
        }
        const qsizetype dot = name.indexOf(u'.');
        QString schema = name.left(dot);
        QString bare = name.mid(dot + 1);
        if (entry.Kind == SchemaObjectKind::View) {
            if (const ViewInfo* view = plan_.Find(plan_.Target.Views, [](const ViewInfo& v) { return v.FullName(); }, name)) {
                schema = view->Schema;
                bare = view->Name;
            }
        } else if (const RoutineInfo* routine = plan_.Find(plan_.Target.Routines, [](const RoutineInfo& r) { return r.FullName(); }, name)) {
            schema = routine->Schema;
            bare = routine->Name;
        }
        if (const OptionalText other = plan_.OtherHeaderName(*code.Definition, schema, bare)) {
            plan_.Warn(SchemaDeployer::KindName(entry.Kind) + u' ' + name + QStringLiteral(" can not be made again, since its code names ") + *other
                       + QStringLiteral(" (it was renamed after it was made), so the deploy will stop."));
            continue;
        }
        if (boundToCode.contains(plan_.NameKey(name)))
            plan_.Warn(SchemaDeployer::KindName(entry.Kind) + u' ' + name
                       + QStringLiteral(" is dropped and made again as it is, since it is schema-bound to a view or function that changes."));
        else
            plan_.Warn(SchemaDeployer::KindName(entry.Kind) + u' ' + name
                       + QStringLiteral(" is dropped and made again as it is, since it is bound to a table or type that changes."));
        PutCodeDrop(entry.Kind, name, true);
        plan_.CodeCreates.Set(plan_.NameKey(name),
                                     CodeWork{entry.Kind, name, &plan_.Target,
                                              plan_.Step(QStringLiteral("Make ") + kindWord + u' ' + name + QStringLiteral(" again"),
                                                         WithSettings(*code.Definition, code.AnsiNulls, code.QuotedIdentifier))});
        plan_.Permissions(kindWord + u' ' + name, plan_.SecurablePermissions(plan_.Target, PlanContext::ObjectClass, name), {});
        CodeProperties(entry.Kind, plan_.Target, name, nullptr, QString());
    }
}

// SQL Server binds a function to the computed columns, checks and defaults that call
// it: it must exist before they are made, and can be neither altered nor dropped while
// they are there.
void CodePlanner::PlaceCodeThatTablesUse()
{
    // The code the plan drops is dropped after the table changes when a table used it,
    // and so is what that code uses, after its users.
    const auto closure = [&](QList<QString> names, QSet<QString>& into, const PlanContext::OrderedMap<CodeWork>& works) {
        while (!names.isEmpty()) {
            const QString name = names.takeFirst();
            const CodeWork* work = works.Find(plan_.NameKey(name));
            if (!work || into.contains(plan_.NameKey(name)))
                continue;
            into.insert(plan_.NameKey(name));
            names.append(plan_.Graph(*work->From).LocalUsesOf(work->Name));
        }
    };
    QList<QString> late;
    for (const CodeWork& work : plan_.CodeDrops.Values()) {
        if (work.Kind == SchemaObjectKind::Function && !plan_.TablesUsing(plan_.Target, work.Name).isEmpty())
            late.append(work.Name);
    }
    closure(late, plan_.TableCodeDrops, plan_.CodeDrops);

    QList<QString> early;
    for (const CodeWork& work : plan_.CodeCreates.Values()) {
        if (work.From == &plan_.Source && work.Kind == SchemaObjectKind::Function
            && !plan_.TablesUsing(plan_.Source, work.Name).isEmpty())
            early.append(work.Name);
    }
    // What those functions use among the code the plan makes goes before the tables too.
    closure(early, plan_.TableCodeCreates, plan_.CodeCreates);
}

void CodePlanner::WarnAboutTablesThatKeepUsingCode()
{
    for (const CodeWork& work : plan_.CodeDrops.Values()) {
        if (work.Kind != SchemaObjectKind::Function || plan_.TablesUsing(plan_.Target, work.Name).isEmpty())
            continue;
        const QStringList kept = plan_.KeptTableUsers(work.Name);
        if (!kept.isEmpty())
            plan_.Warn(QStringLiteral("Function ") + work.Name + QStringLiteral(" is dropped while a computed column, check or default of ")
                       + kept.join(QStringLiteral(", ")) + QStringLiteral(" still uses it, so the deploy will stop."));
    }
    for (const CodeWork& work : plan_.CodeCreates.Values()) {
        if (work.From != &plan_.Source || work.Kind != SchemaObjectKind::Function)
            continue;
        const bool altered = !plan_.CodeDrops.Contains(plan_.NameKey(work.Name)) && CodeName(plan_.Target, work.Kind, work.Name);
        const QStringList kept = altered ? plan_.KeptTableUsers(work.Name) : QStringList();
        if (!kept.isEmpty())
            plan_.Warn(QStringLiteral("Function ") + work.Name + QStringLiteral(" is changed while a computed column, check or default of ")
                       + kept.join(QStringLiteral(", "))
                       + QStringLiteral(" uses it, so the deploy will stop: drop what uses it first, or change it by hand."));
    }
}

// SQL Server drops the indexes of a view that is altered, as of one made again.
void CodePlanner::WarnIfBoundViewLosesIndexes(const QString& targetName)
{
    const ViewInfo* view = plan_.Find(plan_.Target.Views, [](const ViewInfo& v) { return v.FullName(); }, targetName);
    if (view && view->IsSchemaBound)
        plan_.Warn(QStringLiteral("View ") + targetName
                   + QStringLiteral(" is schema-bound and is altered, so any index on it is lost: create the indexes again by hand."));
}

void CodePlanner::CodeProperties(SchemaObjectKind kind, const DatabaseSchema& schema, const QString& name,
                                    const DatabaseSchema* other, const QString& otherName)
{
    // The objects are named as their own side spells them, so they are found ordinally.
    if (kind == SchemaObjectKind::View) {
        const ViewInfo* view = ExactView(schema, name);
        if (!view)
            return;
        const ViewInfo* theirs = other ? ExactView(*other, otherName) : nullptr;
        const PropertyLocation location = plan_.ObjectLocation(QStringLiteral("VIEW"), view->Schema, view->Name);
        plan_.Properties(QStringLiteral("view ") + name, location, view->Description, view->ExtendedProperties,
                         theirs ? theirs->Description : std::nullopt,
                         theirs ? theirs->ExtendedProperties : SharedList<ExtendedProperty>());
        plan_.ColumnProperties(QStringLiteral("view ") + name, location, view->Columns,
                               theirs ? theirs->Columns : SharedList<ColumnInfo>());
        return;
    }

    const RoutineInfo* routine = ExactRoutine(schema, name);
    if (!routine)
        return;
    const RoutineInfo* theirs = other ? ExactRoutine(*other, otherName) : nullptr;
    const QString kindWord = SchemaDeployer::KindText(kind);
    const PropertyLocation location = plan_.ObjectLocation(
        routine->IsProcedure() ? QStringLiteral("PROCEDURE") : QStringLiteral("FUNCTION"), routine->Schema, routine->Name);
    plan_.Properties(kindWord + u' ' + name, location, routine->Description, routine->ExtendedProperties,
                     theirs ? theirs->Description : std::nullopt,
                     theirs ? theirs->ExtendedProperties : SharedList<ExtendedProperty>());
    for (const ParameterInfo& parameter : routine->Parameters) {
        const ParameterInfo* match = theirs
            ? plan_.Find(theirs->Parameters, [](const ParameterInfo& p) -> const QString& { return p.Name; }, parameter.Name)
            : nullptr;
        if (theirs && !match)
            continue;
        plan_.Properties(kindWord + u' ' + name + QStringLiteral(" parameter ") + parameter.Name,
                         plan_.PartLocation(location, QStringLiteral("PARAMETER"), parameter.Name), parameter.Description, {},
                         match ? match->Description : std::nullopt, {});
    }
}

void CodePlanner::WarnAboutMissingUses()
{
    QSet<QString> missing;
    for (const ComparedObject& object : plan_.Comparison.Objects) {
        if (object.State != ObjectState::OnlyInSource)
            continue;
        if (!plan_.IsChosen(object.Kind, object.Name))
            missing.insert(plan_.NameKey(object.Name));
    }
    for (const CodeWork& work : plan_.CodeCreates.Values()) {
        if (work.From != &plan_.Source)
            continue;
        for (const DependencyInfo& use : plan_.UsesOf(plan_.Source, work.Name)) {
            if (use.IsExternal() || !use.ReferencedSchema)
                continue;
            const QString referenced = *use.ReferencedSchema + u'.' + use.ReferencedName;
            if (missing.contains(plan_.NameKey(referenced)))
                plan_.Warn(SchemaDeployer::KindName(work.Kind) + u' ' + work.Name + QStringLiteral(" uses ") + referenced
                           + QStringLiteral(", which is in the source only and not chosen, so making it may stop the deploy."));
        }
    }
}

} // namespace Tarnwick::SchemaCompare
