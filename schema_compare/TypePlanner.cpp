// User types: alias types and table types.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

void TypePlanner::DeployType(const ComparedObject& object, const UserTypeInfo* source, const UserTypeInfo* target)
{
    const QString& fullName = object.Name;
    const bool onlyDescription = source && target && !object.Changes.isEmpty()
        && std::all_of(object.Changes.begin(), object.Changes.end(), [](const SchemaChange& c) { return c.What == u"Description"; });
    if (onlyDescription) {
        // Nothing of the type itself changes, so it stays and keeps its users.
        plan_.Properties(QStringLiteral("type ") + fullName, plan_.ObjectLocation(QStringLiteral("TYPE"), target->Schema, target->Name),
                         source->Description, {}, target->Description, {});
        return;
    }
    if (target) {
        const PlanContext::TypeUse use = plan_.TypeUsers(target->FullName());
        // A type that the source keeps is made again before the tables change, so a
        // column that holds it until then still counts.
        const QStringList users = source ? use.Kept + use.Changing : use.Kept;
        if (!users.isEmpty()) {
            plan_.Warn(QStringLiteral("Type ") + fullName + QStringLiteral(" is left as it is, since ") + users.join(QStringLiteral(", "))
                       + (users.size() == 1 ? QStringLiteral(" uses") : QStringLiteral(" use")) + QStringLiteral(" it: change it by hand."));
            return;
        }
        const DeployPhase phase = !use.Changing.isEmpty() ? DeployPhase::FreedTypeDrops
            : target->IsTableType                         ? DeployPhase::TableTypeDrops
                                                          : DeployPhase::TypeDrops;
        plan_.Add(phase, QStringLiteral("Drop type ") + fullName,
                  {QStringLiteral("DROP TYPE ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
        plan_.DroppedTypes.insert(plan_.NameKey(target->FullName()));
    }
    if (!source)
        return;

    const SchemaDeployer::BatchSplit split = SchemaDeployer::Batches(ObjectScript::Type(*source, plan_.Target.Properties.Collation));
    if (target && source->IsTableType)
        plan_.Warn(QStringLiteral("Type ") + fullName
                   + QStringLiteral(" is a table type that is dropped and made again from its columns only, so its keys, defaults, checks and indexes are lost: add them again by hand."));
    plan_.Add(source->IsTableType ? DeployPhase::TableTypeChanges : DeployPhase::TypeChanges, (target ? QStringLiteral("Make again") : QStringLiteral("Create")) + QStringLiteral(" type ") + fullName,
              split.Batches);
    plan_.Properties(QStringLiteral("type ") + fullName, plan_.ObjectLocation(QStringLiteral("TYPE"), source->Schema, source->Name),
                     source->Description, {}, std::nullopt, {});
}

} // namespace Tarnwick::SchemaCompare
