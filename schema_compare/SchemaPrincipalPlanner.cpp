// Schemas, users and roles.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

void SchemaPrincipalPlanner::DeploySchema(const ComparedObject& object, const SchemaInfo* source, const SchemaInfo* target)
{
    const QString& name = object.Name;
    if (!source) {
        if (!target || target->Name == PlanContext::Dbo)
            return;
        if (StillHolds(target->Name))
            plan_.Warn(QStringLiteral("Schema ") + name
                       + QStringLiteral(" still holds objects that are not dropped, so dropping it will stop the deploy."));
        // A schema that holds a type which only goes once the tables have changed
        // goes after it.
        const bool afterTypes = std::any_of(plan_.Target.UserTypes.begin(), plan_.Target.UserTypes.end(), [&](const UserTypeInfo& type) {
            return plan_.NameEquals(type.Schema, target->Name) && plan_.FreedByTableChanges(type);
        });
        plan_.Add(afterTypes ? DeployPhase::FreedSchemaDrops : DeployPhase::SchemaDrops, QStringLiteral("Drop schema ") + name,
                  {QStringLiteral("DROP SCHEMA ") + TableScript::Quote(target->Name) + u';'});
        return;
    }

    const QString owner = plan_.WillExist(source->Owner) || source->Owner == PlanContext::Dbo ? source->Owner : PlanContext::Dbo;
    if (owner != source->Owner)
        plan_.Warn(QStringLiteral("Schema ") + name + QStringLiteral(" is owned by ") + source->Owner
                   + QStringLiteral(" in the source, which the target will not have, so dbo owns it."));

    if (target && !plan_.CodeEquals(source->Owner, target->Owner) && owner == source->Owner) {
        plan_.Add(DeployPhase::SchemaChanges, QStringLiteral("Change the owner of schema ") + name,
                  {QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + TableScript::Quote(target->Name) + QStringLiteral(" TO ")
                   + TableScript::Quote(owner) + u';'});
        schemasMovedAway_.insert(plan_.NameKey(target->Name));
    }
    if (!target && source->Name != PlanContext::Dbo)
        plan_.Add(DeployPhase::SchemaChanges, QStringLiteral("Create schema ") + name,
                  {QStringLiteral("CREATE SCHEMA ") + TableScript::Quote(source->Name) + QStringLiteral(" AUTHORIZATION ")
                   + TableScript::Quote(owner) + u';'});

    plan_.Permissions(QStringLiteral("schema ") + name, QStringLiteral("SCHEMA"), source->Name,
                      target ? OptionalText(target->Name) : std::nullopt);

    PropertyLocation location{name, QStringLiteral("SCHEMA"), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    plan_.Properties(QStringLiteral("schema ") + name, location, source->Description, source->ExtendedProperties,
                     target ? target->Description : std::nullopt,
                     target ? target->ExtendedProperties : SharedList<ExtendedProperty>());
}

bool SchemaPrincipalPlanner::StillHolds(const QString& schemaName) const
{
    // A type that a column uses is left in place (see DeployType), so it still holds
    // its schema even when it is chosen for dropping.
    const auto dropped = [&](SchemaObjectKind kind, const QString& fullName) {
        return plan_.IsChosen(kind, fullName, ObjectState::OnlyInTarget)
            && (kind != SchemaObjectKind::Type || plan_.TypeUsers(fullName).Kept.isEmpty());
    };
    const auto holds = [&](const auto& items, auto kindOf) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return plan_.NameEquals(item.Schema, schemaName) && !dropped(kindOf(item), item.FullName());
        });
    };
    const auto fixed = [](SchemaObjectKind kind) { return [kind](const auto&) { return kind; }; };
    return holds(plan_.Target.Tables, fixed(SchemaObjectKind::Table)) || holds(plan_.Target.Views, fixed(SchemaObjectKind::View))
        || holds(plan_.Target.Routines,
                 [](const RoutineInfo& r) { return r.IsProcedure() ? SchemaObjectKind::Procedure : SchemaObjectKind::Function; })
        || holds(plan_.Target.UserTypes, fixed(SchemaObjectKind::Type))
        || holds(plan_.Target.Sequences, fixed(SchemaObjectKind::Sequence))
        || holds(plan_.Target.Synonyms, fixed(SchemaObjectKind::Synonym));
}

// True when some role that the plan drops is a member of another role it drops: then
// the order of the drops alone cannot empty every role first.
bool SchemaPrincipalPlanner::DroppedRolesNest() const
{
    if (droppedRolesNest_)
        return *droppedRolesNest_;
    bool nest = false;
    for (const PrincipalInfo& role : plan_.Target.Principals) {
        if (!role.IsRole() || !plan_.DroppedPrincipals.contains(plan_.NameKey(role.Name)))
            continue;
        for (const QString& member : role.Members) {
            const PrincipalInfo* principal
                = plan_.Find(plan_.Target.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, member);
            if (principal && principal->IsRole() && plan_.DroppedPrincipals.contains(plan_.NameKey(member)))
                nest = true;
        }
    }
    droppedRolesNest_ = nest;
    return nest;
}

void SchemaPrincipalPlanner::DeployPrincipal(const ComparedObject& object, const PrincipalInfo* source,
                                     const PrincipalInfo* target)
{
    const QString& name = object.Name;
    const QString kindText = SchemaDeployer::KindText(object.Kind);

    if (!source) {
        if (!target || target->Name == PlanContext::Dbo)
            return;
        QStringList batches;
        if (target->IsRole()) {
            // A member that owns a schema this plan hands to another owner is dropped
            // only after that change, later than this role: its membership must go first.
            const auto dropWaitsForOwnerChange = [&](const QString& member) {
                return std::any_of(plan_.Target.Schemas.begin(), plan_.Target.Schemas.end(), [&](const SchemaInfo& schema) {
                    return plan_.NameEquals(schema.Owner, member) && schemasMovedAway_.contains(plan_.NameKey(schema.Name));
                });
            };
            QStringList lines;
            for (const QString& member : target->Members) {
                if (!DroppedRolesNest() && plan_.DroppedPrincipals.contains(plan_.NameKey(member)) && !dropWaitsForOwnerChange(member))
                    continue;
                lines.append(QStringLiteral("ALTER ROLE ") + TableScript::Quote(target->Name) + QStringLiteral(" DROP MEMBER ")
                             + TableScript::Quote(member) + u';');
            }
            if (!lines.isEmpty()) {
                if (DroppedRolesNest())
                    plan_.Add(DeployPhase::RoleMemberDrops, QStringLiteral("Remove the members of role ") + name, {lines.join(u'\n')});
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
        for (const SchemaInfo& schema : plan_.Target.Schemas) {
            if (!plan_.NameEquals(schema.Owner, target->Name))
                continue;
            if (schemasMovedAway_.contains(plan_.NameKey(schema.Name)))
                ownsMovedSchema = true;
            else
                ownsKeptSchema = true;
        }
        if (ownsKeptSchema)
            plan_.Warn(name
                       + QStringLiteral(" owns a schema in the target, so dropping it will stop the deploy unless the schema's owner changes first."));
        plan_.Add(ownsMovedSchema ? DeployPhase::PrincipalDropsAfterOwners : DeployPhase::PrincipalDrops, QStringLiteral("Drop ") + kindText + u' ' + name,
                  batches);
        return;
    }

    if (!target) {
        const SchemaDeployer::BatchSplit split = SchemaDeployer::Batches(ObjectScript::Create(*source));
        if (split.Batches.isEmpty()) {
            plan_.Warn(SchemaDeployer::KindName(object.Kind) + u' ' + name + QStringLiteral(" is left out: ") + split.Notes.join(u' '));
            return;
        }
        const bool forLogin = std::any_of(split.Batches.begin(), split.Batches.end(), [](const QString& batch) {
            return batch.contains(QStringLiteral(" FOR LOGIN ")) || batch.contains(QStringLiteral(" FROM LOGIN "));
        });
        if (forLogin)
            plan_.Warn(QStringLiteral("User ") + name + QStringLiteral(" is created for login ") + source->Login.value_or(source->Name)
                       + QStringLiteral(", which the target's server must have."));
        plan_.Add(DeployPhase::PrincipalChanges, QStringLiteral("Create ") + kindText + u' ' + name, split.Batches);
    } else if (source->Name != PlanContext::Dbo) {
        if (source->Type == target->Type && source->AuthenticationType == target->AuthenticationType) {
            if (!source->IsRole() && source->Login
                && !(target->Login && Core::OrdinalIgnoreCase::Equals(*source->Login, *target->Login)))
                plan_.Add(DeployPhase::PrincipalChanges, QStringLiteral("Change the login of user ") + name,
                          {QStringLiteral("ALTER USER ") + TableScript::Quote(source->Name) + QStringLiteral(" WITH LOGIN = ")
                           + TableScript::Quote(*source->Login) + u';'});
        } else {
            plan_.Warn(QStringLiteral("How ") + name
                       + QStringLiteral(" signs in differs, which can not be changed in place: drop it and create it again by hand."));
        }
        if (!source->IsRole()
            && !plan_.CodeEquals(source->DefaultSchema.value_or(PlanContext::Dbo), target->DefaultSchema.value_or(PlanContext::Dbo)))
            plan_.Add(DeployPhase::PrincipalChanges, QStringLiteral("Change the default schema of user ") + name,
                      {QStringLiteral("ALTER USER ") + TableScript::Quote(source->Name) + QStringLiteral(" WITH DEFAULT_SCHEMA = ")
                       + TableScript::Quote(source->DefaultSchema.value_or(PlanContext::Dbo)) + u';'});
    }

    const auto containsCode = [&](const SharedList<QString>& list, const QString& item) {
        return std::any_of(list.begin(), list.end(), [&](const QString& x) { return plan_.CodeEquals(x, item); });
    };
    for (const QString& role : source->MemberOf) {
        if (!target || !containsCode(target->MemberOf, role))
            plan_.Membership(role, source->Name, true);
    }
    if (target) {
        for (const QString& role : target->MemberOf) {
            if (!containsCode(source->MemberOf, role))
                plan_.Membership(role, source->Name, false);
        }
    }
    if (!target && source->IsRole()) {
        for (const QString& member : source->Members) {
            if (plan_.Find(plan_.Target.Principals, [](const PrincipalInfo& p) -> const QString& { return p.Name; }, member))
                plan_.Membership(source->Name, member, true);
        }
    }

    plan_.Permissions(kindText + u' ' + name, QStringLiteral("DATABASE"), source->Name,
                      target ? OptionalText(target->Name) : std::nullopt);

    PropertyLocation location{name, QStringLiteral("USER"), name, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    plan_.Properties(kindText + u' ' + name, location, source->Description, {}, target ? target->Description : std::nullopt, {});
}

} // namespace Tarnwick::SchemaCompare
