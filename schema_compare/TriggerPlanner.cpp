// Triggers on tables, views and the database.

#include "schema_compare/KindPlanners.h"

#include "core/Text.h"
#include "sql/schema/ObjectScript.h"
#include "sql/schema/TableScript.h"

#include <algorithm>

namespace Tarnwick::SchemaCompare {

using namespace Sql::Schema;
using Core::OptionalText;
using Core::SharedList;

void TriggerPlanner::Defer(const ComparedObject& object, const TriggerInfo* source, const TriggerInfo* target)
{
    deferredTriggers_.append(DeferredTrigger{object, source ? std::optional(*source) : std::nullopt,
                                             target ? std::optional(*target) : std::nullopt, plan_.CurrentObject()});
}

void TriggerPlanner::PlanDeferred()
{
    const qint64 afterCode = plan_.CurrentObject();
    for (const DeferredTrigger& trigger : deferredTriggers_) {
        plan_.ResumeObject(trigger.Major);
        DeployTrigger(trigger.Object, trigger.Source ? &*trigger.Source : nullptr, trigger.Target ? &*trigger.Target : nullptr);
    }
    plan_.ResumeObject(afterCode);
}

QString TriggerPlanner::TriggerDropText(const TriggerInfo& trigger) const
{
    if (trigger.Parent)
        return QStringLiteral("DROP TRIGGER ") + TableScript::QuoteName(trigger.Schema.value_or(PlanContext::Dbo), trigger.Name) + u';';
    return QStringLiteral("DROP TRIGGER ") + TableScript::Quote(trigger.Name) + QStringLiteral(" ON DATABASE;");
}

PropertyLocation TriggerPlanner::TriggerLocation(const TriggerInfo& trigger) const
{
    if (!trigger.Parent)
        return PropertyLocation{trigger.Name, QStringLiteral("TRIGGER"), trigger.Name, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt};
    const QString schema = trigger.Schema.value_or(PlanContext::Dbo);
    const QString& parent = *trigger.Parent;
    const bool onView = std::any_of(plan_.Source.Views.begin(), plan_.Source.Views.end(),
                                    [&](const ViewInfo& view) { return view.FullName() == parent; });
    const qsizetype dot = parent.indexOf(u'.');
    const QString parentName = parent.startsWith(schema + u'.') ? parent.mid(schema.size() + 1)
                                                                 : (dot < 0 ? parent : parent.mid(dot + 1));
    return PropertyLocation{trigger.FullName(), QStringLiteral("SCHEMA"), schema,
                            onView ? QStringLiteral("VIEW") : QStringLiteral("TABLE"), parentName,
                            QStringLiteral("TRIGGER"), trigger.Name};
}

void TriggerPlanner::DeployTrigger(const ComparedObject& object, const TriggerInfo* source, const TriggerInfo* target)
{
    const QString& fullName = object.Name;
    plannedTriggers_.insert(plan_.NameKey(fullName));

    if (!source) {
        if (!target)
            return;
        if (target->Parent && plan_.DroppedTables.contains(plan_.NameKey(*target->Parent)))
            return;
        plan_.Add(DeployPhase::TriggerDrops, QStringLiteral("Drop trigger ") + fullName, {TriggerDropText(*target)});
        return;
    }

    // A view that is dropped and made again takes its triggers with it: the trigger
    // is then made afresh rather than changed.
    const bool viewRemade = target && target->Parent && plan_.IsRemadeView(*target->Parent);
    const TriggerInfo* existing = viewRemade ? nullptr : target;

    QStringList batches;
    bool droppedToRemake = false;
    const bool codeChanged = !existing || PlanContext::HasChange(object, u"Code");
    if (codeChanged) {
        if (!source->Definition || (existing && !existing->Definition)) {
            if (viewRemade)
                plan_.Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + *target->Parent
                           + QStringLiteral(" is made again, since its code is encrypted or written in .NET."));
            else
                plan_.Warn(QStringLiteral("Trigger ") + fullName
                           + QStringLiteral(" is left as it is, since its code is encrypted or written in .NET."));
            return;
        }
        if (const OptionalText other = plan_.OtherHeaderName(*source->Definition, source->Schema, source->Name)) {
            plan_.Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is left out, since its code names ") + *other
                       + QStringLiteral(" (it was renamed after it was made), so running it would make or change the wrong object."));
            return;
        }
        OptionalText text = existing ? SchemaDeployer::AlterDefinition(*source->Definition) : source->Definition;
        if (!text) {
            plan_.Add(DeployPhase::TriggerDrops, QStringLiteral("Drop trigger ") + existing->FullName() + QStringLiteral(" to make it again"),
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
                       + QStringLiteral(" ON ") + (source->Parent ? plan_.ParentName(*source->Parent) : QStringLiteral("DATABASE"))
                       + u';');
    }
    if (!batches.isEmpty())
        plan_.Add(DeployPhase::TriggerChanges, (existing ? QStringLiteral("Change") : QStringLiteral("Create")) + QStringLiteral(" trigger ") + fullName,
                  batches);

    const bool keepsTargetProperties = existing && !droppedToRemake;
    plan_.Properties(QStringLiteral("trigger ") + fullName, TriggerLocation(*source), source->Description, {},
                     keepsTargetProperties ? existing->Description : std::nullopt, {});
}

// Triggers of a view that is dropped and made again, which no chosen trigger plans:
// they are made again from the target's own code after the view.
void TriggerPlanner::KeepTriggersOfRemadeViews()
{
    plan_.NextObject();
    for (const SchemaDeployer::CodeWork& drop : plan_.CodeDrops.Values()) {
        if (drop.Kind != SchemaObjectKind::View || !plan_.IsRemadeView(drop.Name))
            continue;
        const ViewInfo* view = plan_.Find(plan_.Target.Views, [](const ViewInfo& v) { return v.FullName(); }, drop.Name);
        if (view && view->IsSchemaBound)
            plan_.Warn(QStringLiteral("View ") + drop.Name
                       + QStringLiteral(" is schema-bound and is made again, so any index on it is lost: create the indexes again by hand."));

        for (const TriggerInfo& trigger : plan_.Target.Triggers) {
            if (!trigger.Parent || !plan_.NameEquals(*trigger.Parent, drop.Name) || plannedTriggers_.contains(plan_.NameKey(trigger.FullName())))
                continue;
            plan_.NextObject();
            const QString fullName = trigger.FullName();
            if (!trigger.Definition) {
                plan_.Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + drop.Name
                           + QStringLiteral(" is made again, since its code is encrypted or written in .NET."));
                continue;
            }
            if (const OptionalText other = plan_.OtherHeaderName(*trigger.Definition, trigger.Schema, trigger.Name)) {
                plan_.Warn(QStringLiteral("Trigger ") + fullName + QStringLiteral(" is lost when view ") + drop.Name
                           + QStringLiteral(" is made again, since its code names ") + *other
                           + QStringLiteral(" (it was renamed after it was made)."));
                continue;
            }
            QStringList batches{*trigger.Definition};
            if (trigger.IsDisabled)
                batches.append(QStringLiteral("DISABLE TRIGGER ")
                               + (trigger.Schema ? TableScript::QuoteName(*trigger.Schema, trigger.Name)
                                                 : TableScript::Quote(trigger.Name))
                               + QStringLiteral(" ON ") + plan_.ParentName(*trigger.Parent) + u';');
            plan_.Add(DeployPhase::TriggerChanges, QStringLiteral("Make trigger ") + fullName + QStringLiteral(" again"), batches);
            PropertyLocation location = TriggerLocation(trigger);
            location.Level1Type = QStringLiteral("VIEW");
            plan_.Properties(QStringLiteral("trigger ") + fullName, location, trigger.Description, {}, std::nullopt, {});
        }
    }
}

} // namespace Tarnwick::SchemaCompare
