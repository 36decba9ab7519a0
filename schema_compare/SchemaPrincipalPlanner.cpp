// Schemas, users and roles, user types, sequences, synonyms and triggers.

#include "schema_compare/SchemaDeployer.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

namespace {

const QString Dbo = QStringLiteral("dbo");

bool HasChange(const ComparedObject& object, QStringView what)
{
    return std::any_of(object.Changes.begin(), object.Changes.end(),
                       [&](const SchemaChange& change) { return change.What == what; });
}

} // namespace

// ---- schemas -----------------------------------------------------------------

void SchemaDeployer::DeploySchema(const ComparedObject& object, const SchemaInfo* source, const SchemaInfo* target)
{
    const QString& name = object.Name;
    if (!source) {
        if (!target || target->Name == Dbo)
            return;
        if (StillHolds(target->Name))
            Warn(QStringLiteral("Schema ") + name
                 + QStringLiteral(" still holds objects that are not dropped, so dropping it will stop the deploy."));
        // A schema that holds a type which only goes once the tables have changed
        // goes after it.
        const bool afterTypes = std::any_of(target_.UserTypes.begin(), target_.UserTypes.end(), [&](const UserTypeInfo& type) {
            return NameEquals(type.Schema, target->Name) && FreedByTableChanges(type);
        });
        Add(afterTypes ? DeployPhase::FreedSchemaDrops : DeployPhase::SchemaDrops, QStringLiteral("Drop schema ") + name,
            {QStringLiteral("DROP SCHEMA ") + TableScript::Quote(target->Name) + u';'});
        return;
    }

    const QString owner = WillExist(source->Owner) || source->Owner == Dbo ? source->Owner : Dbo;
    if (owner != source->Owner)
        Warn(QStringLiteral("Schema ") + name + QStringLiteral(" is owned by ") + source->Owner
             + QStringLiteral(" in the source, which the target will not have, so dbo owns it."));

    if (target && !CodeEquals(source->Owner, target->Owner) && owner == source->Owner) {
        Add(DeployPhase::SchemaChanges, QStringLiteral("Change the owner of schema ") + name,
            {QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + TableScript::Quote(target->Name) + QStringLiteral(" TO ")
             + TableScript::Quote(owner) + u';'});
        schemasMovedAway_.insert(NameKey(target->Name));
    }
    if (!target && source->Name != Dbo)
        Add(DeployPhase::SchemaChanges, QStringLiteral("Create schema ") + name,
            {QStringLiteral("CREATE SCHEMA ") + TableScript::Quote(source->Name) + QStringLiteral(" AUTHORIZATION ")
             + TableScript::Quote(owner) + u';'});

    const auto schemaPermissions = [&](const DatabaseSchema& schema, const QString& schemaName) {
        QList<PermissionInfo> result;
        for (const PermissionInfo& permission : schema.Permissions) {
            if (permission.Class == u"SCHEMA" && permission.Target && NameEquals(*permission.Target, schemaName))
                result.append(permission);
        }
        return result;
    };
    Permissions(QStringLiteral("schema ") + name, schemaPermissions(source_, source->Name),
                target ? schemaPermissions(target_, target->Name) : QList<PermissionInfo>());

    PropertyLocation location{name, QStringLiteral("SCHEMA"), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    Properties(QStringLiteral("schema ") + name, location, source->Description, source->ExtendedProperties,
               target ? target->Description : std::nullopt,
               target ? target->ExtendedProperties : SharedList<ExtendedProperty>());
}

// Who uses a type once the plan has run: a column whose table the plan drops, which
// the plan drops, or which it changes to another type no longer holds it.
SchemaDeployer::TypeUse SchemaDeployer::TypeUsers(const QString& typeFullName) const
{
    TypeUse use;
    const auto byName = [](const ColumnInfo& c) -> const QString& { return c.Name; };
    const UserTypeInfo* type = Find(target_.UserTypes, [](const UserTypeInfo& t) { return t.FullName(); }, typeFullName);
    const auto isType = [&](const QString& written) {
        return type ? names_.NamesType(written, type->Schema, type->Name) : NameEquals(written, typeFullName);
    };
    for (const TableInfo& table : target_.Tables) {
        const bool tableDropped = droppedTables_.contains(NameKey(table.FullName()));
        const TableInfo* source = IsChosen(SchemaObjectKind::Table, table.FullName(), ObjectState::Different)
            ? Find(source_.Tables, [](const TableInfo& t) { return t.FullName(); }, table.FullName())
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
    // again without it; table types go before alias types.
    const auto byFullName = [](const UserTypeInfo& t) { return t.FullName(); };
    for (const UserTypeInfo& tableType : target_.UserTypes) {
        if (!tableType.IsTableType || IsChosen(SchemaObjectKind::Type, tableType.FullName(), ObjectState::OnlyInTarget))
            continue;
        const UserTypeInfo* remade = IsChosen(SchemaObjectKind::Type, tableType.FullName(), ObjectState::Different)
            ? Find(source_.UserTypes, byFullName, tableType.FullName())
            : nullptr;
        for (const ColumnInfo& column : tableType.Columns) {
            if (!isType(column.Type))
                continue;
            const bool keeps = !remade || std::any_of(remade->Columns.begin(), remade->Columns.end(), [&](const ColumnInfo& c) {
                return isType(c.Type);
            });
            if (keeps)
                use.Kept.append(tableType.FullName() + u'.' + column.Name);
        }
    }
    return use;
}

bool SchemaDeployer::FreedByTableChanges(const UserTypeInfo& type) const
{
    if (!IsChosen(SchemaObjectKind::Type, type.FullName(), ObjectState::OnlyInTarget))
        return false;
    const TypeUse use = TypeUsers(type.FullName());
    return use.Kept.isEmpty() && !use.Changing.isEmpty();
}

bool SchemaDeployer::StillHolds(const QString& schemaName) const
{
    // A type that a column uses is left in place (see DeployType), so it still holds
    // its schema even when it is chosen for dropping.
    const auto dropped = [&](SchemaObjectKind kind, const QString& fullName) {
        return IsChosen(kind, fullName, ObjectState::OnlyInTarget)
            && (kind != SchemaObjectKind::Type || TypeUsers(fullName).Kept.isEmpty());
    };
    const auto holds = [&](const auto& items, auto kindOf) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return NameEquals(item.Schema, schemaName) && !dropped(kindOf(item), item.FullName());
        });
    };
    const auto fixed = [](SchemaObjectKind kind) { return [kind](const auto&) { return kind; }; };
    return holds(target_.Tables, fixed(SchemaObjectKind::Table)) || holds(target_.Views, fixed(SchemaObjectKind::View))
        || holds(target_.Routines,
                 [](const RoutineInfo& r) { return r.IsProcedure() ? SchemaObjectKind::Procedure : SchemaObjectKind::Function; })
        || holds(target_.UserTypes, fixed(SchemaObjectKind::Type))
        || holds(target_.Sequences, fixed(SchemaObjectKind::Sequence))
        || holds(target_.Synonyms, fixed(SchemaObjectKind::Synonym));
}

// ---- users and roles ---------------------------------------------------------

// True when some role that the plan drops is a member of another role it drops: then
// the order of the drops alone cannot empty every role first.
bool SchemaDeployer::DroppedRolesNest() const
{
    if (droppedRolesNest_)
        return *droppedRolesNest_;
    bool nest = false;
    for (const PrincipalInfo& role : target_.Principals) {
        if (!role.IsRole() || !droppedPrincipals_.contains(NameKey(role.Name)))
            continue;
        for (const QString& member : role.Members) {
            const PrincipalInfo* principal
                = Find(target_.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, member);
            if (principal && principal->IsRole() && droppedPrincipals_.contains(NameKey(member)))
                nest = true;
        }
    }
    droppedRolesNest_ = nest;
    return nest;
}

void SchemaDeployer::DeployPrincipal(const ComparedObject& object, const PrincipalInfo* source,
                                     const PrincipalInfo* target)
{
    const QString& name = object.Name;
    const QString kindText = KindText(object.Kind);

    if (!source) {
        if (!target || target->Name == Dbo)
            return;
        QStringList batches;
        if (target->IsRole()) {
            // A member that owns a schema this plan hands to another owner is dropped
            // only after that change, later than this role: its membership must go first.
            const auto dropWaitsForOwnerChange = [&](const QString& member) {
                return std::any_of(target_.Schemas.begin(), target_.Schemas.end(), [&](const SchemaInfo& schema) {
                    return NameEquals(schema.Owner, member) && schemasMovedAway_.contains(NameKey(schema.Name));
                });
            };
            QStringList lines;
            for (const QString& member : target->Members) {
                if (!DroppedRolesNest() && droppedPrincipals_.contains(NameKey(member)) && !dropWaitsForOwnerChange(member))
                    continue;
                lines.append(QStringLiteral("ALTER ROLE ") + TableScript::Quote(target->Name) + QStringLiteral(" DROP MEMBER ")
                             + TableScript::Quote(member) + u';');
            }
            if (!lines.isEmpty()) {
                if (DroppedRolesNest())
                    Add(DeployPhase::RoleMemberDrops, QStringLiteral("Remove the members of role ") + name, {lines.join(u'\n')});
                else
                    batches.append(lines.join(u'\n'));
            }
        }
        batches.append(QStringLiteral("DROP ") + (target->IsRole() ? QStringLiteral("ROLE") : QStringLiteral("USER"))
                       + u' ' + TableScript::Quote(target->Name) + u';');

        // A schema that this plan hands to another owner no longer holds the drop
        // back, once the owner has changed: the drop then waits for that change.
        bool ownsMovedSchema = false;
        bool ownsKeptSchema = false;
        for (const SchemaInfo& schema : target_.Schemas) {
            if (!NameEquals(schema.Owner, target->Name))
                continue;
            if (schemasMovedAway_.contains(NameKey(schema.Name)))
                ownsMovedSchema = true;
            else
                ownsKeptSchema = true;
        }
        if (ownsKeptSchema)
            Warn(name
                 + QStringLiteral(" owns a schema in the target, so dropping it will stop the deploy unless the schema's owner changes first."));
        Add(ownsMovedSchema ? DeployPhase::PrincipalDropsAfterOwners : DeployPhase::PrincipalDrops, QStringLiteral("Drop ") + kindText + u' ' + name,
            batches);
        return;
    }

    if (!target) {
        const BatchSplit split = Batches(ObjectScript::Create(*source));
        if (split.Batches.isEmpty()) {
            Warn(KindName(object.Kind) + u' ' + name + QStringLiteral(" is left out: ") + split.Notes.join(u' '));
            return;
        }
        const bool forLogin = std::any_of(split.Batches.begin(), split.Batches.end(), [](const QString& batch) {
            return batch.contains(QStringLiteral(" FOR LOGIN ")) || batch.contains(QStringLiteral(" FROM LOGIN "));
        });
        if (forLogin)
            Warn(QStringLiteral("User ") + name + QStringLiteral(" is created for login ") + source->Login.value_or(source->Name)
                 + QStringLiteral(", which the target's server must have."));
        Add(DeployPhase::PrincipalChanges, QStringLiteral("Create ") + kindText + u' ' + name, split.Batches);
    } else if (source->Name != Dbo) {
        if (source->Type == target->Type && source->AuthenticationType == target->AuthenticationType) {
            if (!source->IsRole() && source->Login
                && !(target->Login && Core::OrdinalIgnoreCase::Equals(*source->Login, *target->Login)))
                Add(DeployPhase::PrincipalChanges, QStringLiteral("Change the login of user ") + name,
                    {QStringLiteral("ALTER USER ") + TableScript::Quote(source->Name) + QStringLiteral(" WITH LOGIN = ")
                     + TableScript::Quote(*source->Login) + u';'});
        } else {
            Warn(QStringLiteral("How ") + name
                 + QStringLiteral(" signs in differs, which can not be changed in place: drop it and create it again by hand."));
        }
        if (!source->IsRole()
            && !CodeEquals(source->DefaultSchema.value_or(Dbo), target->DefaultSchema.value_or(Dbo)))
            Add(DeployPhase::PrincipalChanges, QStringLiteral("Change the default schema of user ") + name,
                {QStringLiteral("ALTER USER ") + TableScript::Quote(source->Name) + QStringLiteral(" WITH DEFAULT_SCHEMA = ")
                 + TableScript::Quote(source->DefaultSchema.value_or(Dbo)) + u';'});
    }

    const auto containsCode = [&](const SharedList<QString>& list, const QString& item) {
        return std::any_of(list.begin(), list.end(), [&](const QString& x) { return CodeEquals(x, item); });
    };
    for (const QString& role : source->MemberOf) {
        if (!target || !containsCode(target->MemberOf, role))
            Membership(role, source->Name, true);
    }
    if (target) {
        for (const QString& role : target->MemberOf) {
            if (!containsCode(source->MemberOf, role))
                Membership(role, source->Name, false);
        }
    }
    if (!target && source->IsRole()) {
        for (const QString& member : source->Members) {
            if (Find(target_.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, member))
                Membership(source->Name, member, true);
        }
    }

    const auto databasePermissions = [&](const DatabaseSchema& schema, const QString& grantee) {
        QList<PermissionInfo> result;
        for (const PermissionInfo& permission : schema.Permissions) {
            if (permission.Class == u"DATABASE" && NameEquals(permission.Grantee, grantee))
                result.append(permission);
        }
        return result;
    };
    Permissions(kindText + u' ' + name, databasePermissions(source_, source->Name),
                target ? databasePermissions(target_, target->Name) : QList<PermissionInfo>());

    PropertyLocation location{name, QStringLiteral("USER"), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    Properties(kindText + u' ' + name, location, source->Description, {}, target ? target->Description : std::nullopt, {});
}

// ---- user types --------------------------------------------------------------

void SchemaDeployer::DeployType(const ComparedObject& object, const UserTypeInfo* source, const UserTypeInfo* target)
{
    const QString& fullName = object.Name;
    const bool onlyDescription = source && target && !object.Changes.isEmpty()
        && std::all_of(object.Changes.begin(), object.Changes.end(), [](const SchemaChange& c) { return c.What == u"Description"; });
    if (onlyDescription) {
        // Nothing of the type itself changes, so it stays and keeps its users.
        Properties(QStringLiteral("type ") + fullName, ObjectLocation(QStringLiteral("TYPE"), target->Schema, target->Name),
                   source->Description, {}, target->Description, {});
        return;
    }
    if (target) {
        const TypeUse use = TypeUsers(target->FullName());
        // A type that the source keeps is made again before the tables change, so a
        // column that holds it until then still counts.
        const QStringList users = source ? use.Kept + use.Changing : use.Kept;
        if (!users.isEmpty()) {
            Warn(QStringLiteral("Type ") + fullName + QStringLiteral(" is left as it is, since ") + users.join(QStringLiteral(", "))
                 + (users.size() == 1 ? QStringLiteral(" uses") : QStringLiteral(" use")) + QStringLiteral(" it: change it by hand."));
            return;
        }
        const DeployPhase phase = !use.Changing.isEmpty() ? DeployPhase::FreedTypeDrops
            : target->IsTableType                         ? DeployPhase::TableTypeDrops
                                                          : DeployPhase::TypeDrops;
        Add(phase, QStringLiteral("Drop type ") + fullName,
            {QStringLiteral("DROP TYPE ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
        droppedTypes_.insert(NameKey(target->FullName()));
    }
    if (!source)
        return;

    const BatchSplit split = Batches(ObjectScript::Type(*source, target_.Properties.Collation));
    if (target && source->IsTableType)
        Warn(QStringLiteral("Type ") + fullName
             + QStringLiteral(" is a table type that is dropped and made again from its columns only, so its keys, defaults, checks and indexes are lost: add them again by hand."));
    Add(source->IsTableType ? DeployPhase::TableTypeChanges : DeployPhase::TypeChanges, (target ? QStringLiteral("Make again") : QStringLiteral("Create")) + QStringLiteral(" type ") + fullName,
        split.Batches);
    Properties(QStringLiteral("type ") + fullName, ObjectLocation(QStringLiteral("TYPE"), source->Schema, source->Name),
               source->Description, {}, std::nullopt, {});
}

// ---- sequences ---------------------------------------------------------------

void SchemaDeployer::DeploySequence(const ComparedObject& object, const SequenceInfo* source, const SequenceInfo* target)
{
    const QString& fullName = object.Name;
    if (!source) {
        if (!target)
            return;
        const QStringList kept = KeptTableUsers(target->FullName());
        if (!kept.isEmpty())
            Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" is dropped while a default of ") + kept.join(QStringLiteral(", "))
                 + QStringLiteral(" still uses it, so the deploy will stop."));
        Add(DeployPhase::TypeDrops, QStringLiteral("Drop sequence ") + fullName,
            {QStringLiteral("DROP SEQUENCE ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
        return;
    }
    if (!target) {
        Add(DeployPhase::TypeChanges, QStringLiteral("Create sequence ") + fullName, Batches(ObjectScript::Sequence(*source)).Batches);
    } else if (SameSql(source->Type, target->Type)) {
        if (source->Start != target->Start)
            Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" keeps its start of ") + target->Start
                 + QStringLiteral(", since changing it would restart the sequence."));
        if (source->Increment != target->Increment || source->Minimum != target->Minimum
            || source->Maximum != target->Maximum || source->Cache != target->Cache
            || source->IsCycling != target->IsCycling) {
            const QString cache = !source->Cache ? QStringLiteral("CACHE")
                : *source->Cache == u"NO CACHE"  ? QStringLiteral("NO CACHE")
                                                 : QStringLiteral("CACHE ") + *source->Cache;
            Add(DeployPhase::TypeChanges, QStringLiteral("Change sequence ") + fullName,
                {QStringLiteral("ALTER SEQUENCE ") + TableScript::QuoteName(target->Schema, target->Name)
                 + QStringLiteral(" INCREMENT BY ") + source->Increment + QStringLiteral(" MINVALUE ") + source->Minimum
                 + QStringLiteral(" MAXVALUE ") + source->Maximum + u' '
                 + (source->IsCycling ? QStringLiteral("CYCLE") : QStringLiteral("NO CYCLE")) + u' ' + cache + u';'});
        }
    } else {
        Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" is a ") + source->Type
             + QStringLiteral(" in the source, which can not be changed in place: change it by hand."));
    }

    Permissions(QStringLiteral("sequence ") + fullName, ObjectPermissions(source_, fullName),
                target ? ObjectPermissions(target_, target->FullName()) : QList<PermissionInfo>());
    Properties(QStringLiteral("sequence ") + fullName, ObjectLocation(QStringLiteral("SEQUENCE"), source->Schema, source->Name),
               source->Description, {}, target ? target->Description : std::nullopt, {});
}

// ---- synonyms ----------------------------------------------------------------

void SchemaDeployer::DeploySynonym(const ComparedObject& object, const SynonymInfo* source, const SynonymInfo* target)
{
    const QString& fullName = object.Name;
    const bool remade = source && target && HasChange(object, u"Points to");
    if (target && (!source || remade))
        Add(DeployPhase::SynonymDrops, QStringLiteral("Drop synonym ") + target->FullName(),
            {QStringLiteral("DROP SYNONYM ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
    if (!source)
        return;
    if (!target || remade)
        Add(DeployPhase::SynonymCreates, (remade ? QStringLiteral("Make again") : QStringLiteral("Create")) + QStringLiteral(" synonym ") + fullName,
            Batches(ObjectScript::Synonym(*source)).Batches);

    const bool keeps = target && !remade;
    Permissions(QStringLiteral("synonym ") + fullName, ObjectPermissions(source_, fullName),
                keeps ? ObjectPermissions(target_, target->FullName()) : QList<PermissionInfo>());
    Properties(QStringLiteral("synonym ") + fullName, ObjectLocation(QStringLiteral("SYNONYM"), source->Schema, source->Name),
               source->Description, {}, keeps ? target->Description : std::nullopt, {});
}

// ---- triggers ----------------------------------------------------------------

QString SchemaDeployer::TriggerDropText(const TriggerInfo& trigger) const
{
    if (trigger.Parent)
        return QStringLiteral("DROP TRIGGER ") + TableScript::QuoteName(trigger.Schema.value_or(Dbo), trigger.Name) + u';';
    return QStringLiteral("DROP TRIGGER ") + TableScript::Quote(trigger.Name) + QStringLiteral(" ON DATABASE;");
}

PropertyLocation SchemaDeployer::TriggerLocation(const TriggerInfo& trigger) const
{
    if (!trigger.Parent)
        return PropertyLocation{trigger.Name, QStringLiteral("TRIGGER"), trigger.Name, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt};
    const QString schema = trigger.Schema.value_or(Dbo);
    const QString& parent = *trigger.Parent;
    const bool onView = std::any_of(source_.Views.begin(), source_.Views.end(),
                                    [&](const ViewInfo& view) { return view.FullName() == parent; });
    const qsizetype dot = parent.indexOf(u'.');
    const QString parentName = parent.startsWith(schema + u'.') ? parent.mid(schema.size() + 1)
                                                                 : (dot < 0 ? parent : parent.mid(dot + 1));
    return PropertyLocation{trigger.FullName(), QStringLiteral("SCHEMA"), schema,
                            onView ? QStringLiteral("VIEW") : QStringLiteral("TABLE"), parentName,
                            QStringLiteral("TRIGGER"), trigger.Name};
}

void SchemaDeployer::DeployTrigger(const ComparedObject& object, const TriggerInfo* source, const TriggerInfo* target)
{
    const QString& fullName = object.Name;
    plannedTriggers_.insert(NameKey(fullName));

    if (!source) {
        if (!target)
            return;
        if (target->Parent && droppedTables_.contains(NameKey(*target->Parent)))
            return;
        Add(DeployPhase::TriggerDrops, QStringLiteral("Drop trigger ") + fullName, {TriggerDropText(*target)});
        return;
    }

    // A view that is dropped and made again takes its triggers with it: the trigger
    // is then made afresh rather than changed.
    const bool viewRemade = target && target->Parent && IsRemadeView(*target->Parent);
    const TriggerInfo* existing = viewRemade ? nullptr : target;

    QStringList batches;
    bool droppedToRemake = false;
    const bool codeChanged = !existing || HasChange(object, u"Code");
    if (codeChanged) {
        if (!source->Definition || (existing && !existing->Definition)) {
            if (viewRemade)
                Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + *target->Parent
                     + QStringLiteral(" is made again, since its code is encrypted or written in .NET."));
            else
                Warn(QStringLiteral("Trigger ") + fullName
                     + QStringLiteral(" is left as it is, since its code is encrypted or written in .NET."));
            return;
        }
        if (const OptionalText other = OtherHeaderName(*source->Definition, source->Schema, source->Name)) {
            Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is left out, since its code names ") + *other
                 + QStringLiteral(" (it was renamed after it was made), so running it would make or change the wrong object."));
            return;
        }
        OptionalText text = existing ? AlterDefinition(*source->Definition) : source->Definition;
        if (!text) {
            Add(DeployPhase::TriggerDrops, QStringLiteral("Drop trigger ") + existing->FullName() + QStringLiteral(" to make it again"),
                {TriggerDropText(*existing)});
            droppedToRemake = true;
            text = source->Definition;
        }
        batches.append(*text);
    }

    // A trigger made again starts enabled, whatever the old one was.
    const bool targetDisabled = existing ? existing->IsDisabled : false;
    if (source->IsDisabled != targetDisabled || (droppedToRemake && source->IsDisabled)) {
        batches.append((source->IsDisabled ? QStringLiteral("DISABLE") : QStringLiteral("ENABLE")) + QStringLiteral(" TRIGGER ")
                       + (source->Schema ? TableScript::QuoteName(*source->Schema, source->Name)
                                         : TableScript::Quote(source->Name))
                       + QStringLiteral(" ON ") + (source->Parent ? ParentName(*source->Parent) : QStringLiteral("DATABASE"))
                       + u';');
    }
    if (!batches.isEmpty())
        Add(DeployPhase::TriggerChanges, (existing ? QStringLiteral("Change") : QStringLiteral("Create")) + QStringLiteral(" trigger ") + fullName,
            batches);

    const bool keepsTargetProperties = existing && !droppedToRemake;
    Properties(QStringLiteral("trigger ") + fullName, TriggerLocation(*source), source->Description, {},
               keepsTargetProperties ? existing->Description : std::nullopt, {});
}

bool SchemaDeployer::IsRemadeView(const QString& fullName) const
{
    const QString key = NameKey(fullName);
    const CodeWork* drop = codeDrops_.Find(key);
    return drop && drop->Kind == SchemaObjectKind::View && drop->Step.Comment.endsWith(QStringLiteral(" to make it again"))
        && codeCreates_.Contains(key);
}

// Triggers of a view that is dropped and made again, which no chosen trigger plans:
// they are made again from the target's own code after the view.
void SchemaDeployer::KeepTriggersOfRemadeViews()
{
    NextObject();
    for (const CodeWork& drop : codeDrops_.Values()) {
        if (drop.Kind != SchemaObjectKind::View || !IsRemadeView(drop.Name))
            continue;
        const ViewInfo* view = Find(target_.Views, [](const ViewInfo& v) { return v.FullName(); }, drop.Name);
        if (view && view->IsSchemaBound)
            Warn(QStringLiteral("View ") + drop.Name
                 + QStringLiteral(" is schema-bound and is made again, so any index on it is lost: create the indexes again by hand."));

        for (const TriggerInfo& trigger : target_.Triggers) {
            if (!trigger.Parent || !NameEquals(*trigger.Parent, drop.Name) || plannedTriggers_.contains(NameKey(trigger.FullName())))
                continue;
            NextObject();
            const QString fullName = trigger.FullName();
            if (!trigger.Definition) {
                Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + drop.Name
                     + QStringLiteral(" is made again, since its code is encrypted or written in .NET."));
                continue;
            }
            if (const OptionalText other = OtherHeaderName(*trigger.Definition, trigger.Schema, trigger.Name)) {
                Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + drop.Name
                     + QStringLiteral(" is made again, since its code names ") + *other
                     + QStringLiteral(" (it was renamed after it was made)."));
                continue;
            }
            QStringList batches{*trigger.Definition};
            if (trigger.IsDisabled)
                batches.append(QStringLiteral("DISABLE TRIGGER ")
                               + (trigger.Schema ? TableScript::QuoteName(*trigger.Schema, trigger.Name)
                                                 : TableScript::Quote(trigger.Name))
                               + QStringLiteral(" ON ") + ParentName(*trigger.Parent) + u';');
            Add(DeployPhase::TriggerChanges, QStringLiteral("Make trigger ") + fullName + QStringLiteral(" again"), batches);
            PropertyLocation location = TriggerLocation(trigger);
            location.Level1Type = QStringLiteral("VIEW");
            Properties(QStringLiteral("trigger ") + fullName, location, trigger.Description, {}, std::nullopt, {});
        }
    }
}

} // namespace Tarnwick::SchemaCompare
