// Sequences and synonyms.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

void SequenceSynonymPlanner::DeploySequence(const ComparedObject& object, const SequenceInfo* source, const SequenceInfo* target)
{
    const QString& fullName = object.Name;
    if (!source) {
        if (!target)
            return;
        const QStringList kept = plan_.KeptTableUsers(target->FullName());
        if (!kept.isEmpty())
            plan_.Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" is dropped while a default of ") + kept.join(QStringLiteral(", "))
                       + QStringLiteral(" still uses it, so the deploy will stop."));
        plan_.Add(DeployPhase::TypeDrops, QStringLiteral("Drop sequence ") + fullName,
                  {QStringLiteral("DROP SEQUENCE ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
        return;
    }
    if (!target) {
        plan_.Add(DeployPhase::TypeChanges, QStringLiteral("Create sequence ") + fullName, SchemaDeployer::Batches(ObjectScript::Sequence(*source)).Batches);
    } else if (plan_.SameSql(source->Type, target->Type)) {
        if (source->Start != target->Start)
            plan_.Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" keeps its start of ") + target->Start
                       + QStringLiteral(", since changing it would restart the sequence."));
        if (source->Increment != target->Increment || source->Minimum != target->Minimum
            || source->Maximum != target->Maximum || source->Cache != target->Cache
            || source->IsCycling != target->IsCycling) {
            const QString cache = !source->Cache ? QStringLiteral("CACHE")
                : *source->Cache == u"NO CACHE"  ? QStringLiteral("NO CACHE")
                                                 : QStringLiteral("CACHE ") + *source->Cache;
            plan_.Add(DeployPhase::TypeChanges, QStringLiteral("Change sequence ") + fullName,
                      {QStringLiteral("ALTER SEQUENCE ") + TableScript::QuoteName(target->Schema, target->Name)
                       + QStringLiteral(" INCREMENT BY ") + source->Increment + QStringLiteral(" MINVALUE ") + source->Minimum
                       + QStringLiteral(" MAXVALUE ") + source->Maximum + u' '
                       + (source->IsCycling ? QStringLiteral("CYCLE") : QStringLiteral("NO CYCLE")) + u' ' + cache + u';'});
        }
    } else {
        plan_.Warn(QStringLiteral("Sequence ") + fullName + QStringLiteral(" is a ") + source->Type
                   + QStringLiteral(" in the source, which can not be changed in place: change it by hand."));
    }

    plan_.Permissions(QStringLiteral("sequence ") + fullName, PlanContext::ObjectClass, fullName,
                      target ? OptionalText(target->FullName()) : std::nullopt);
    plan_.Properties(QStringLiteral("sequence ") + fullName, plan_.ObjectLocation(QStringLiteral("SEQUENCE"), source->Schema, source->Name),
                     source->Description, {}, target ? target->Description : std::nullopt, {});
}

void SequenceSynonymPlanner::DeploySynonym(const ComparedObject& object, const SynonymInfo* source, const SynonymInfo* target)
{
    const QString& fullName = object.Name;
    const bool remade = source && target && PlanContext::HasChange(object, u"Points to");
    if (target && (!source || remade))
        plan_.Add(DeployPhase::SynonymDrops, QStringLiteral("Drop synonym ") + target->FullName(),
                  {QStringLiteral("DROP SYNONYM ") + TableScript::QuoteName(target->Schema, target->Name) + u';'});
    if (!source)
        return;
    if (!target || remade)
        plan_.Add(DeployPhase::SynonymCreates, (remade ? QStringLiteral("Make again") : QStringLiteral("Create")) + QStringLiteral(" synonym ") + fullName,
                  SchemaDeployer::Batches(ObjectScript::Synonym(*source)).Batches);

    const bool keeps = target && !remade;
    plan_.Permissions(QStringLiteral("synonym ") + fullName, PlanContext::ObjectClass, fullName,
                      keeps ? OptionalText(target->FullName()) : std::nullopt);
    plan_.Properties(QStringLiteral("synonym ") + fullName, plan_.ObjectLocation(QStringLiteral("SYNONYM"), source->Schema, source->Name),
                     source->Description, {}, keeps ? target->Description : std::nullopt, {});
}

} // namespace Tarnwick::SchemaCompare
