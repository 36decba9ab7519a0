// Views, functions and procedures: replayed from their own definitions, altered in
// place where the kind of module stays, dropped and made again where it cannot, and
// rebuilt around the table and type changes that schema binding would block.

#include "schema_compare/SchemaDeployer.h"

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

QString SchemaDeployer::CodeKeyword(SchemaObjectKind kind)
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

QStringList SchemaDeployer::WithSettings(const QString& definition, bool ansiNulls, bool quotedIdentifier)
{
    if (ansiNulls && quotedIdentifier)
        return {definition};
    const auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
    return {QStringLiteral("SET ANSI_NULLS ") + onOff(ansiNulls) + QStringLiteral(";\nSET QUOTED_IDENTIFIER ")
                + onOff(quotedIdentifier) + u';',
            definition, QStringLiteral("SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER ON;")};
}

QList<SchemaDeployer::TargetCodeEntry> SchemaDeployer::TargetCode() const
{
    QList<TargetCodeEntry> entries;
    for (const ViewInfo& view : target_.Views)
        entries.append(TargetCodeEntry{view.FullName(), SchemaObjectKind::View, view.IsSchemaBound});
    for (const RoutineInfo& routine : target_.Routines)
        entries.append(TargetCodeEntry{routine.FullName(),
                                       routine.IsProcedure() ? SchemaObjectKind::Procedure : SchemaObjectKind::Function,
                                       routine.IsSchemaBound});
    return entries;
}

SchemaDeployer::CodeSide SchemaDeployer::Code(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const
{
    if (kind == SchemaObjectKind::View) {
        for (const ViewInfo& view : schema.Views) {
            if (NameEquals(view.FullName(), name))
                return CodeSide{view.Definition, QStringLiteral("VIEW"), view.UsesAnsiNulls, view.UsesQuotedIdentifier};
        }
        return {};
    }
    for (const RoutineInfo& routine : schema.Routines) {
        if (routine.IsProcedure() == (kind == SchemaObjectKind::Procedure) && NameEquals(routine.FullName(), name))
            return CodeSide{routine.Definition, routine.Kind, routine.UsesAnsiNulls, routine.UsesQuotedIdentifier};
    }
    return {};
}

OptionalText SchemaDeployer::CodeName(const DatabaseSchema& schema, SchemaObjectKind kind, const QString& name) const
{
    if (kind == SchemaObjectKind::View) {
        for (const ViewInfo& view : schema.Views) {
            if (NameEquals(view.FullName(), name))
                return view.FullName();
        }
        return std::nullopt;
    }
    for (const RoutineInfo& routine : schema.Routines) {
        if (routine.IsProcedure() == (kind == SchemaObjectKind::Procedure) && NameEquals(routine.FullName(), name))
            return routine.FullName();
    }
    return std::nullopt;
}

QString SchemaDeployer::CodeQuote(const DatabaseSchema& schema, const QString& fullName) const
{
    for (const ViewInfo& view : schema.Views) {
        if (view.FullName() == fullName)
            return TableScript::QuoteName(view.Schema, view.Name);
    }
    for (const RoutineInfo& routine : schema.Routines) {
        if (routine.FullName() == fullName)
            return TableScript::QuoteName(routine.Schema, routine.Name);
    }
    return ParentName(fullName);
}

void SchemaDeployer::PutCodeDrop(SchemaObjectKind kind, const QString& targetName, bool remade)
{
    const DeployStep step
        = Step(QStringLiteral("Drop ") + KindText(kind) + u' ' + targetName + (remade ? RemadeSuffix : QString()),
               {QStringLiteral("DROP ") + CodeKeyword(kind) + u' ' + CodeQuote(target_, targetName) + u';'});
    codeDrops_.Set(NameKey(targetName), CodeWork{kind, targetName, &target_, step});
}

void SchemaDeployer::DeployCode(const ComparedObject& object)
{
    const SchemaObjectKind kind = object.Kind;
    const QString kindWord = KindText(kind);
    const CodeSide src = Code(source_, kind, object.Name);
    const CodeSide tgt = Code(target_, kind, object.Name);
    const OptionalText sourceName = CodeName(source_, kind, object.Name);
    const OptionalText targetName = CodeName(target_, kind, object.Name);

    if (!sourceName) {
        if (targetName)
            PutCodeDrop(kind, *targetName, false);
        return;
    }

    bool pendingDrop = targetName && codeDrops_.Contains(NameKey(*targetName));
    if (!targetName || CodeChanged(object) || pendingDrop) {
        const auto leaveAsItIs = [&] {
            Warn(KindName(kind) + u' ' + *sourceName
                 + QStringLiteral(" is left as it is, since its code is encrypted or written in .NET."));
        };
        if (src.Definition && HoldsSeparatorLine({*src.Definition})) {
            Warn(KindName(kind) + u' ' + *sourceName
                 + QStringLiteral(" is left as it is, since a line of its code reads GO, which a script runner takes for the end of a batch."));
            if (pendingDrop)
                codeDrops_.Remove(NameKey(*targetName));
            return;
        }
        if (!src.Definition) {
            leaveAsItIs();
            if (pendingDrop)
                codeDrops_.Remove(NameKey(*targetName));
            return;
        }
        if (targetName && !tgt.Definition && !pendingDrop) {
            leaveAsItIs();
            return;
        }
        const RoutineInfo* routine = nullptr;
        const ViewInfo* view = nullptr;
        if (kind == SchemaObjectKind::View)
            view = Find(source_.Views, [](const ViewInfo& v) { return v.FullName(); }, *sourceName);
        else
            routine = Find(source_.Routines, [](const RoutineInfo& r) { return r.FullName(); }, *sourceName);
        const QString schema = view ? view->Schema : routine ? routine->Schema : QString();
        const QString name = view ? view->Name : routine ? routine->Name : *sourceName;
        if (const OptionalText other = OtherHeaderName(*src.Definition, schema, name)) {
            // Replaying it would make or change the object the header names instead.
            Warn(KindName(kind) + u' ' + *sourceName + QStringLiteral(" is left out, since its code names ") + *other
                 + QStringLiteral(" (it was renamed after it was made), so running it would make or change the wrong object."));
            if (pendingDrop)
                codeDrops_.Remove(NameKey(*targetName));
            return;
        }

        const bool sameType = src.TypeText == tgt.TypeText;
        OptionalText text = src.Definition;
        if (targetName && !pendingDrop)
            text = sameType ? AlterDefinition(*src.Definition) : src.Definition;
        if (!text || (targetName && !pendingDrop && !sameType)) {
            PutCodeDrop(kind, *targetName, true);
            text = src.Definition;
            pendingDrop = true;
        }
        const QString verb = !targetName ? QStringLiteral("Create") : pendingDrop ? QStringLiteral("Make again")
                                                                                  : QStringLiteral("Change");
        if (kind == SchemaObjectKind::View && targetName && !pendingDrop)
            WarnIfBoundViewLosesIndexes(*targetName);
        codeCreates_.Set(NameKey(*sourceName),
                         CodeWork{kind, *sourceName, &source_,
                                  Step(verb + u' ' + kindWord + u' ' + *sourceName,
                                       WithSettings(*text, src.AnsiNulls, src.QuotedIdentifier))});
    }

    const bool fresh = !targetName || pendingDrop;
    Permissions(kindWord + u' ' + *sourceName, ObjectPermissions(source_, *sourceName),
                fresh ? QList<PermissionInfo>() : ObjectPermissions(target_, *targetName));
    CodeProperties(kind, source_, *sourceName, fresh ? nullptr : &target_, targetName.value_or(QString()));
}

void SchemaDeployer::RebuildBoundCode()
{
    const QList<TargetCodeEntry> entries = TargetCode();
    // Chosen views and functions that the plan alters or makes again: SQL Server
    // refuses both while schema-bound code uses them. Those it drops warn below.
    QSet<QString> changingCode, droppedCode;
    for (const ComparedObject& object : chosenObjects_) {
        if (object.Kind != SchemaObjectKind::View && object.Kind != SchemaObjectKind::Function)
            continue;
        if (object.State == ObjectState::Different && CodeChanged(object))
            changingCode.insert(NameKey(object.Name));
        else if (object.State == ObjectState::OnlyInTarget) {
            droppedCode.insert(NameKey(object.Name));
            WarnAboutBoundUsersOfDropped(KindName(object.Kind) + u' ' + object.Name, object.Name);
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
            if (markedNames.contains(NameKey(entry.FullName)))
                continue;
            bool mark = false;
            bool throughCode = true;
            for (const DependencyInfo& use : UsesOf(target_, entry.FullName)) {
                if (use.IsExternal() || !use.ReferencedSchema)
                    continue;
                const QString referenced = NameKey(*use.ReferencedSchema + u'.' + use.ReferencedName);
                if (use.ReferencedType == QStringLiteral("TYPE") && droppedTypes_.contains(referenced)) {
                    mark = true;
                    throughCode = false;
                }
                if (entry.SchemaBound && (changedTables_.contains(referenced) || markedNames.contains(referenced))) {
                    mark = true;
                    throughCode = throughCode && !changedTables_.contains(referenced)
                        && (!markedNames.contains(referenced) || boundToCode.contains(referenced));
                }
                if (entry.SchemaBound && changingCode.contains(referenced) && referenced != NameKey(entry.FullName))
                    mark = true;
                // Chosen code made again from the source no longer needs what is dropped.
                if (entry.SchemaBound && (droppedCode.contains(referenced) || droppedTables_.contains(referenced))
                    && IsChosen(entry.Kind, entry.FullName))
                    mark = true;
            }
            if (mark) {
                marked.append(i);
                markedNames.insert(NameKey(entry.FullName));
                if (throughCode)
                    boundToCode.insert(NameKey(entry.FullName));
                found = true;
            }
        }
    }

    for (int i : marked) {
        NextObject();
        const TargetCodeEntry& entry = entries[i];
        const QString& name = entry.FullName;
        const QString kindWord = KindText(entry.Kind);
        if (IsChosen(entry.Kind, name)) {
            PutCodeDrop(entry.Kind, name, true);
            continue;
        }
        const CodeSide code = Code(target_, entry.Kind, name);
        if (!code.Definition) {
            Warn(KindName(entry.Kind) + u' ' + name
                 + QStringLiteral(" can not be made again, since its code is encrypted or written in .NET, so the deploy will stop."));
            continue;
        }
        if (HoldsSeparatorLine({*code.Definition})) {
            Warn(KindName(entry.Kind) + u' ' + name
                 + QStringLiteral(" can not be made again, since a line of its code reads GO, so the deploy will stop."));
            continue;
        }
        const qsizetype dot = name.indexOf(u'.');
        QString schema = name.left(dot);
        QString bare = name.mid(dot + 1);
        if (entry.Kind == SchemaObjectKind::View) {
            if (const ViewInfo* view = Find(target_.Views, [](const ViewInfo& v) { return v.FullName(); }, name)) {
                schema = view->Schema;
                bare = view->Name;
            }
        } else if (const RoutineInfo* routine = Find(target_.Routines, [](const RoutineInfo& r) { return r.FullName(); }, name)) {
            schema = routine->Schema;
            bare = routine->Name;
        }
        if (const OptionalText other = OtherHeaderName(*code.Definition, schema, bare)) {
            Warn(KindName(entry.Kind) + u' ' + name + QStringLiteral(" can not be made again, since its code names ") + *other
                 + QStringLiteral(" (it was renamed after it was made), so the deploy will stop."));
            continue;
        }
        if (boundToCode.contains(NameKey(name)))
            Warn(KindName(entry.Kind) + u' ' + name
                 + QStringLiteral(" is dropped and made again as it is, since it is schema-bound to a view or function that changes."));
        else
            Warn(KindName(entry.Kind) + u' ' + name
                 + QStringLiteral(" is dropped and made again as it is, since it is bound to a table or type that changes."));
        PutCodeDrop(entry.Kind, name, true);
        codeCreates_.Set(NameKey(name),
                         CodeWork{entry.Kind, name, &target_,
                                  Step(QStringLiteral("Make ") + kindWord + u' ' + name + QStringLiteral(" again"),
                                       WithSettings(*code.Definition, code.AnsiNulls, code.QuotedIdentifier))});
        Permissions(kindWord + u' ' + name, ObjectPermissions(target_, name), {});
        CodeProperties(entry.Kind, target_, name, nullptr, QString());
    }
}

// A table, view or function that the plan drops can not go while schema-bound code
// that the plan keeps still uses it.
void SchemaDeployer::WarnAboutBoundUsersOfDropped(const QString& display, const QString& fullName)
{
    for (const TargetCodeEntry& entry : TargetCode()) {
        if (!entry.SchemaBound || IsChosen(entry.Kind, entry.FullName) || NameEquals(entry.FullName, fullName))
            continue;
        const QStringList uses = Graph(target_).LocalUsesOf(entry.FullName);
        const bool bound = std::any_of(uses.begin(), uses.end(), [&](const QString& used) { return NameEquals(used, fullName); });
        if (bound)
            Warn(display + QStringLiteral(" is dropped while schema-bound ") + KindText(entry.Kind) + u' ' + entry.FullName
                 + QStringLiteral(" uses it, so the deploy will stop."));
    }
}

QStringList SchemaDeployer::TablesUsing(const DatabaseSchema& schema, const QString& fullName) const
{
    QStringList tables;
    for (const QString& user : Graph(schema).UsersOf(fullName)) {
        if (Find(schema.Tables, [](const TableInfo& t) { return t.FullName(); }, user))
            tables.append(user);
    }
    return tables;
}

QStringList SchemaDeployer::KeptTableUsers(const QString& fullName) const
{
    QStringList kept;
    for (const QString& table : TablesUsing(target_, fullName)) {
        if (droppedTables_.contains(NameKey(table)))
            continue;
        if (IsChosen(SchemaObjectKind::Table, table)) {
            const QStringList uses = Graph(source_).LocalUsesOf(table);
            if (std::none_of(uses.begin(), uses.end(), [&](const QString& used) { return NameEquals(used, fullName); }))
                continue;
        }
        kept.append(table);
    }
    return kept;
}

// SQL Server binds a function to the computed columns, checks and defaults that call
// it: it must exist before they are made, and can be neither altered nor dropped while
// they are there.
void SchemaDeployer::PlaceCodeThatTablesUse()
{
    const auto keptUsers = [&](const QString& function) { return KeptTableUsers(function); };

    // The code the plan drops is dropped after the table changes when a table used it,
    // and so is what that code uses, after its users.
    const auto closure = [&](QList<QString> names, QSet<QString>& into, const OrderedMap<CodeWork>& works) {
        while (!names.isEmpty()) {
            const QString name = names.takeFirst();
            const CodeWork* work = works.Find(NameKey(name));
            if (!work || into.contains(NameKey(name)))
                continue;
            into.insert(NameKey(name));
            names.append(Graph(*work->From).LocalUsesOf(work->Name));
        }
    };
    QList<QString> late;
    for (const CodeWork& work : codeDrops_.Values()) {
        if (work.Kind != SchemaObjectKind::Function || TablesUsing(target_, work.Name).isEmpty())
            continue;
        late.append(work.Name);
        const QStringList kept = keptUsers(work.Name);
        if (!kept.isEmpty())
            Warn(QStringLiteral("Function ") + work.Name + QStringLiteral(" is dropped while a computed column, check or default of ")
                 + kept.join(QStringLiteral(", ")) + QStringLiteral(" still uses it, so the deploy will stop."));
    }
    closure(late, tableCodeDrops_, codeDrops_);

    QList<QString> early;
    for (const CodeWork& work : codeCreates_.Values()) {
        if (work.From != &source_ || work.Kind != SchemaObjectKind::Function)
            continue;
        const bool altered = !codeDrops_.Contains(NameKey(work.Name)) && CodeName(target_, work.Kind, work.Name);
        if (altered) {
            const QStringList kept = keptUsers(work.Name);
            if (!kept.isEmpty())
                Warn(QStringLiteral("Function ") + work.Name + QStringLiteral(" is changed while a computed column, check or default of ")
                     + kept.join(QStringLiteral(", "))
                     + QStringLiteral(" uses it, so the deploy will stop: drop what uses it first, or change it by hand."));
        }
        if (!TablesUsing(source_, work.Name).isEmpty())
            early.append(work.Name);
    }
    // What those functions use among the code the plan makes goes before the tables too.
    closure(early, tableCodeCreates_, codeCreates_);
}

// SQL Server drops the indexes of a view that is altered, as of one made again.
void SchemaDeployer::WarnIfBoundViewLosesIndexes(const QString& targetName)
{
    const ViewInfo* view = Find(target_.Views, [](const ViewInfo& v) { return v.FullName(); }, targetName);
    if (view && view->IsSchemaBound)
        Warn(QStringLiteral("View ") + targetName
             + QStringLiteral(" is schema-bound and is altered, so any index on it is lost: create the indexes again by hand."));
}

void SchemaDeployer::CodeProperties(SchemaObjectKind kind, const DatabaseSchema& schema, const QString& name,
                                    const DatabaseSchema* other, const QString& otherName)
{
    // The objects are named as their own side spells them, so they are found ordinally.
    const auto findView = [](const DatabaseSchema& in, const QString& wanted) -> const ViewInfo* {
        for (const ViewInfo& view : in.Views) {
            if (view.FullName() == wanted)
                return &view;
        }
        return nullptr;
    };
    const auto findRoutine = [](const DatabaseSchema& in, const QString& wanted) -> const RoutineInfo* {
        for (const RoutineInfo& routine : in.Routines) {
            if (routine.FullName() == wanted)
                return &routine;
        }
        return nullptr;
    };

    if (kind == SchemaObjectKind::View) {
        const ViewInfo* view = findView(schema, name);
        if (!view)
            return;
        const ViewInfo* theirs = other ? findView(*other, otherName) : nullptr;
        const PropertyLocation location = ObjectLocation(QStringLiteral("VIEW"), view->Schema, view->Name);
        Properties(QStringLiteral("view ") + name, location, view->Description, view->ExtendedProperties,
                   theirs ? theirs->Description : std::nullopt,
                   theirs ? theirs->ExtendedProperties : SharedList<ExtendedProperty>());
        ColumnProperties(QStringLiteral("view ") + name, location, view->Columns,
                         theirs ? theirs->Columns : SharedList<ColumnInfo>());
        return;
    }

    const RoutineInfo* routine = findRoutine(schema, name);
    if (!routine)
        return;
    const RoutineInfo* theirs = other ? findRoutine(*other, otherName) : nullptr;
    const QString kindWord = KindText(kind);
    const PropertyLocation location = ObjectLocation(
        routine->IsProcedure() ? QStringLiteral("PROCEDURE") : QStringLiteral("FUNCTION"), routine->Schema, routine->Name);
    Properties(kindWord + u' ' + name, location, routine->Description, routine->ExtendedProperties,
               theirs ? theirs->Description : std::nullopt,
               theirs ? theirs->ExtendedProperties : SharedList<ExtendedProperty>());
    for (const ParameterInfo& parameter : routine->Parameters) {
        const ParameterInfo* match = theirs
            ? Find(theirs->Parameters, [](const ParameterInfo& p) -> const QString& { return p.Name; }, parameter.Name)
            : nullptr;
        if (theirs && !match)
            continue;
        Properties(kindWord + u' ' + name + QStringLiteral(" parameter ") + parameter.Name,
                   PartLocation(location, QStringLiteral("PARAMETER"), parameter.Name), parameter.Description, {},
                   match ? match->Description : std::nullopt, {});
    }
}

void SchemaDeployer::WarnAboutMissingUses()
{
    QSet<QString> missing;
    for (const ComparedObject& object : comparison_.Objects) {
        if (object.State != ObjectState::OnlyInSource)
            continue;
        if (!IsChosen(object.Kind, object.Name))
            missing.insert(NameKey(object.Name));
    }
    for (const CodeWork& work : codeCreates_.Values()) {
        if (work.From != &source_)
            continue;
        for (const DependencyInfo& use : UsesOf(source_, work.Name)) {
            if (use.IsExternal() || !use.ReferencedSchema)
                continue;
            const QString referenced = *use.ReferencedSchema + u'.' + use.ReferencedName;
            if (missing.contains(NameKey(referenced)))
                Warn(KindName(work.Kind) + u' ' + work.Name + QStringLiteral(" uses ") + referenced
                     + QStringLiteral(", which is in the source only and not chosen, so making it may stop the deploy."));
        }
    }
}

} // namespace Tarnwick::SchemaCompare
