#include "workspace/ViewModels/SchemaCompareActions.h"

#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "assistant/SchemaObjects.h"
#include "core/Async.h"
#include "core/Exception.h"
#include "core/Json.h"
#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaCompareService.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

namespace {

using Assistant::AssistantAction;
using Core::Json;
using Core::OptionalText;

const QString CutNote = QStringLiteral("\n(cut here, as it was too long)");

Assistant::AssistantActionList MakeOffered()
{
    const auto row = [](const char* name, const char* description, const char* parameters, bool changes) {
        return AssistantAction{QString::fromUtf8(name), QString::fromUtf8(description), QString::fromUtf8(parameters),
                               changes};
    };
    return Assistant::AssistantActionList{
        row("list_differences",
            "Lists every object that differs between the source and the target of the comparison on show, with its "
            "kind, how it differs and what changed, or those whose names hold a filter.",
            R"({"type":"object","properties":{"filter":{"type":"string","description":"Part of a name, to narrow the list."}}})",
            false),
        row("show_difference", "Shows one object that differs: what changed, and its CREATE script on each side.",
            R"({"type":"object","properties":{"name":{"type":"string","description":"The object, schema qualified, such as dbo.Customer."}},"required":["name"]})",
            false),
        row("write_deploy_script",
            "Writes the deploy script that would bring the target in line with the source for the objects named, or "
            "for every object ticked when none are named, without running it.",
            R"({"type":"object","properties":{"objects":{"type":"array","items":{"type":"string"},"description":"The objects to deploy, schema qualified. Left out, the objects ticked in the list."}}})",
            false),
        row("deploy_to_target",
            "Deploys the objects named to the target, in one transaction, through the app's Deploy window, which asks "
            "about a backup first.",
            R"({"type":"object","properties":{"objects":{"type":"array","items":{"type":"string"},"description":"The objects to deploy, schema qualified."}},"required":["objects"]})",
            true),
        row("select_difference", "Picks an object in the list, so the user sees its scripts side by side.",
            R"({"type":"object","properties":{"name":{"type":"string","description":"The object, schema qualified."}},"required":["name"]})",
            false),
    };
}

// ---- arguments -------------------------------------------------------------------

// A string property, trimmed; none when missing, not a string, or blank.
OptionalText Text(const Json& arguments, const char* name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || !found->is_string())
        return std::nullopt;
    const QString text = Core::JsonText::ToQString(*found).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// An array property's strings in order, trimmed, blanks and other values dropped.
QStringList Strings(const Json& arguments, const char* name)
{
    QStringList strings;
    const auto found = arguments.find(name);
    if (found == arguments.end() || !found->is_array())
        return strings;
    for (const Json& element : *found) {
        if (!element.is_string())
            continue;
        const QString text = Core::JsonText::ToQString(element).trimmed();
        if (!text.isEmpty())
            strings.append(text);
    }
    return strings;
}

// ---- rows ------------------------------------------------------------------------

bool ContainsIgnoringCase(QStringView text, QStringView part)
{
    if (part.isEmpty())
        return true;
    const qsizetype last = text.size() - part.size();
    for (qsizetype start = 0; start <= last; ++start) {
        qsizetype i = 0;
        while (i < part.size() &&
               Core::OrdinalIgnoreCase::Fold(text[start + i].unicode()) ==
                   Core::OrdinalIgnoreCase::Fold(part[i].unicode()))
            ++i;
        if (i == part.size())
            return true;
    }
    return false;
}

// Every row that differs or is on one side only, in group order, then row order.
QList<ObjectResultViewModel*> Differing(const ComparisonViewModel& comparison)
{
    QList<ObjectResultViewModel*> rows;
    for (const ObjectGroupViewModel* group : comparison.Groups())
        rows.append(group->Rows());
    return rows;
}

ObjectResultViewModel* Find(const QList<ObjectResultViewModel*>& rows, const QString& given)
{
    QString name = given.trimmed();
    name.remove(u'[').remove(u']');
    const QString dotted = u'.' + name;
    for (ObjectResultViewModel* row : rows) {
        const QString& rowName = row->Name();
        if (Core::OrdinalIgnoreCase::Equals(rowName, name))
            return row;
        if (rowName.size() >= dotted.size() &&
            Core::OrdinalIgnoreCase::Equals(QStringView(rowName).right(dotted.size()), dotted))
            return row;
    }
    return nullptr;
}

QString NotFound(const ComparisonViewModel& comparison, const QString& given)
{
    return QStringLiteral("No object called ") + given.trimmed() + QStringLiteral(" differs between ") +
           comparison.SourceDatabase() + QStringLiteral(" and ") + comparison.TargetDatabase() +
           QStringLiteral(". Use list_differences to see those that do.");
}

struct Named {
    QList<DeployObject> chosen;
    QStringList missing;
};

Named Objects(const QList<ObjectResultViewModel*>& rows, const QStringList& names)
{
    Named named;
    if (names.isEmpty()) {
        for (const ObjectResultViewModel* row : rows) {
            if (row->IsChecked())
                named.chosen.append(DeployObject{row->Object.Kind, row->Object.Name});
        }
        return named;
    }
    for (const QString& name : names) {
        if (const ObjectResultViewModel* row = Find(rows, name))
            named.chosen.append(DeployObject{row->Object.Kind, row->Object.Name});
        else
            named.missing.append(name);
    }
    return named;
}

QString Line(const ObjectResultViewModel& row)
{
    QString line = row.Name() + QStringLiteral(" (") + row.KindText() + QStringLiteral("): ");
    switch (row.Object.State) {
    case ObjectState::OnlyInSource:
        line += QStringLiteral("in the source, missing from the target");
        break;
    case ObjectState::OnlyInTarget:
        line += QStringLiteral("missing from the source, in the target");
        break;
    default:
        line += QStringLiteral("in both, different");
        break;
    }
    const QStringList changes = row.Changes();
    if (!changes.isEmpty()) {
        line += QStringLiteral("; ") + changes.mid(0, 6).join(QStringLiteral("; "));
        if (changes.size() > 6)
            line += QStringLiteral("; ") + QString::number(changes.size() - 6) + QStringLiteral(" more");
    }
    return line;
}

QString Scripts(const ObjectResultViewModel& row)
{
    const ComparedObject& object = row.Object;
    return QStringLiteral("Source script of ") + object.Name + QStringLiteral(":\n") +
           (object.SourceScript ? SchemaCompareActions::Cut(*object.SourceScript, SchemaCompareActions::ScriptLimit)
                                : QStringLiteral("(not in the source)")) +
           QStringLiteral("\nTarget script of ") + object.Name + QStringLiteral(":\n") +
           (object.TargetScript ? SchemaCompareActions::Cut(*object.TargetScript, SchemaCompareActions::ScriptLimit)
                                : QStringLiteral("(not in the target)"));
}

// ---- the tools -------------------------------------------------------------------

QString List(const ComparisonViewModel& comparison, const OptionalText& given)
{
    const QString filter = given.value_or(QString()).trimmed();
    QString answer;
    bool any = false;
    for (const ObjectGroupViewModel* group : comparison.Groups()) {
        for (const ObjectResultViewModel* row : group->Rows()) {
            if (!ContainsIgnoringCase(row->Name(), filter))
                continue;
            if (any)
                answer += u'\n';
            answer += Line(*row);
            any = true;
            // Past the cut nothing more shows, so the rest need not be written.
            if (answer.size() > SchemaCompareActions::AnswerLimit)
                return SchemaCompareActions::Cut(answer, SchemaCompareActions::AnswerLimit);
        }
    }
    if (any)
        return answer;
    if (!filter.isEmpty())
        return QStringLiteral("No differing object's name holds ") + filter + u'.';
    return QStringLiteral("No object differs between ") + comparison.SourceDatabase() + QStringLiteral(" and ") +
           comparison.TargetDatabase() + QStringLiteral(": the structure is the same.");
}

QString Show(const ComparisonViewModel& comparison, const QString& name)
{
    const ObjectResultViewModel* row = Find(Differing(comparison), name);
    if (!row)
        return NotFound(comparison, name);
    return SchemaCompareActions::Cut(Line(*row) + u'\n' + Scripts(*row), SchemaCompareActions::AnswerLimit);
}

QString Select(ComparisonViewModel& comparison, const QString& name)
{
    ObjectResultViewModel* row = Find(Differing(comparison), name);
    if (!row)
        return NotFound(comparison, name);
    if (!comparison.Entries().contains(row))
        comparison.Filter.Set(QString());
    comparison.SelectedEntry.Set(row);
    return QStringLiteral("Picked ") + row->Name() + QStringLiteral(" in the list.");
}

QDateTime LocalNowWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

QCoro::Task<QString> WriteScriptAsync(ComparisonViewModel& comparison, QStringList names, Core::CancellationToken token)
{
    const Named named = Objects(Differing(comparison), names);
    if (!named.missing.isEmpty())
        co_return QStringLiteral("These are not among the objects that differ: ") +
            named.missing.join(QStringLiteral(", ")) + QStringLiteral(". Use list_differences to see them.");
    if (named.chosen.isEmpty())
        co_return QStringLiteral(
            "Nothing is ticked and no objects were named, so there is nothing to script. Name the objects to deploy.");

    // The options of the last compare, as the script, save and deploy commands use, so
    // the model reads the script a deploy would run.
    const SchemaPair pair = *comparison.Pair();
    const SchemaCompareOptions options =
        comparison.Compared() ? comparison.Compared()->CompareOptions() : comparison.Comparison().CompareOptions();
    auto plan = [pair, options, chosen = named.chosen](Core::CancellationToken) {
        return SchemaCompareService::Plan(pair, options, chosen);
    };
    const DeployPlan planned = co_await Core::RunOnPoolAsync(std::move(plan), token);
    if (planned.IsEmpty())
        co_return QStringLiteral("The target already matches the source for these objects, so the script would "
                                 "change nothing.");
    const QString script = co_await DeployScript::TextAsync(pair.Header(LocalNowWithOffset()), planned, token);

    QString answer;
    if (!planned.Warnings.isEmpty())
        answer += QStringLiteral("Read first: ") + planned.Warnings.List().join(u' ') + u'\n';
    const qsizetype steps = planned.Steps.size();
    answer += QStringLiteral("The script changes ") + QString::number(planned.Objects) +
              (planned.Objects == 1 ? QStringLiteral(" object") : QStringLiteral(" objects")) + QStringLiteral(" in ") +
              QString::number(steps) + (steps == 1 ? QStringLiteral(" step") : QStringLiteral(" steps")) +
              QStringLiteral(":\n") + script;
    co_return SchemaCompareActions::Cut(answer, SchemaCompareActions::AnswerLimit);
}

QCoro::Task<QString> DeployAsync(ComparisonViewModel& comparison, QStringList names)
{
    if (names.isEmpty())
        co_return QStringLiteral("Not deployed: name the objects to deploy.");
    const QList<ObjectResultViewModel*> rows = Differing(comparison);
    const Named named = Objects(rows, names);
    if (!named.missing.isEmpty())
        co_return QStringLiteral("Not deployed: these are not among the objects that differ: ") +
            named.missing.join(QStringLiteral(", ")) + QStringLiteral(". Use list_differences to see them.");

    // Exactly the named objects are ticked, as one change.
    QList<std::pair<ObjectResultViewModel*, bool>> ticks;
    ticks.reserve(rows.size());
    for (ObjectResultViewModel* row : rows) {
        const bool named_ = std::any_of(named.chosen.cbegin(), named.chosen.cend(), [row](const DeployObject& object) {
            return object.Kind == row->Object.Kind && Core::OrdinalIgnoreCase::Equals(object.Name, row->Object.Name);
        });
        ticks.append({row, named_});
    }
    comparison.SetTicks(ticks);

    auto* deploy = comparison.DeployCommand();
    if (!deploy->CanExecute())
        co_return QStringLiteral("Not deployed: the comparison is busy, or nothing could be ticked.");
    QPointer<ComparisonViewModel> self(&comparison);
    co_await deploy->ExecuteAsync();
    if (!self)
        throw Core::OperationCanceled();
    // The workflow's own record of how this deploy ended, not the text lines, which a
    // compare after the deploy may have replaced.
    if (const auto& outcome = self->LastDeploy())
        co_return outcome->Answer();
    co_return QStringLiteral("The Deploy window was closed without deploying.");
}

} // namespace

const Assistant::AssistantActionList& SchemaCompareActions::Offered()
{
    static const Assistant::AssistantActionList offered = MakeOffered();
    return offered;
}

// A coroutine of its own, not a lambda's body, so that nothing it needs lives in the
// function object the conversation holds.
QCoro::Task<QString> RunHeldAsync(QPointer<MainViewModel> main, Assistant::AssistantCall call,
                                  Core::CancellationToken token)
{
    if (!main)
        co_return QStringLiteral("No comparison is picked. Ask the user to pick one in the Comparisons list first.");
    co_return co_await SchemaCompareActions::RunAsync(*main, std::move(call), std::move(token));
}

Tarnwick::Desktop::ViewModels::AssistantActions SchemaCompareActions::Create(MainViewModel& main)
{
    QPointer<MainViewModel> held(&main);
    return Tarnwick::Desktop::ViewModels::AssistantActions{
        Offered(), [held](Assistant::AssistantCall call, Core::CancellationToken token) {
            return RunHeldAsync(held, std::move(call), std::move(token));
        }};
}

QCoro::Task<QString> SchemaCompareActions::RunAsync(MainViewModel& main, Assistant::AssistantCall call,
                                                    Core::CancellationToken token)
{
    ComparisonViewModel* comparison = main.Current();
    if (!comparison)
        co_return QStringLiteral("No comparison is picked. Ask the user to pick one in the Comparisons list first.");
    if (!comparison->Pair()) {
        QString answer = QStringLiteral("The comparison has not been compared yet");
        if (const OptionalText& error = comparison->Error())
            answer += QStringLiteral(": ") + *error;
        co_return answer + QStringLiteral(". Ask the user to run Compare first.");
    }

    Json arguments = Json::object();
    if (!call.Arguments.trimmed().isEmpty()) {
        Json parsed = Core::JsonText::Parse(call.Arguments.toUtf8());
        if (parsed.is_object())
            arguments = std::move(parsed);
    }

    const QString& name = call.Name;
    if (name == u"list_differences")
        co_return List(*comparison, Text(arguments, "filter"));
    if (name == u"show_difference")
        co_return Show(*comparison, Text(arguments, "name").value_or(QString()));
    if (name == u"write_deploy_script")
        co_return co_await WriteScriptAsync(*comparison, Strings(arguments, "objects"), std::move(token));
    if (name == u"deploy_to_target")
        co_return co_await DeployAsync(*comparison, Strings(arguments, "objects"));
    if (name == u"select_difference")
        co_return Select(*comparison, Text(arguments, "name").value_or(QString()));
    co_return QStringLiteral("There is no action called ") + name + u'.';
}

Core::OptionalText SchemaCompareActions::DifferenceLines(const ComparisonViewModel& comparison)
{
    const QList<ObjectResultViewModel*> rows = Differing(comparison);
    if (rows.isEmpty()) {
        if (!comparison.Pair())
            return std::nullopt;
        return QStringLiteral("No object differs: the structure is the same.");
    }
    constexpr qsizetype listed = 150;
    QStringList lines;
    lines.reserve(std::min(rows.size(), listed) + 1);
    for (qsizetype i = 0; i < rows.size() && i < listed; ++i)
        lines.append(Line(*rows[i]));
    if (rows.size() > listed)
        lines.append(u'(' + QString::number(rows.size() - listed) +
                     QStringLiteral(" more differ and are not listed; use list_differences with a filter)"));
    return lines.join(u'\n');
}

Core::OptionalText SchemaCompareActions::PickedObjects(const ComparisonViewModel& comparison)
{
    const auto* row = qobject_cast<const ObjectResultViewModel*>(comparison.SelectedEntry());
    if (!row || !comparison.Pair())
        return std::nullopt;
    QString text;
    const Sql::Schema::DatabaseSchema& source = comparison.Pair()->SourceSchema;
    if (const OptionalText found = Assistant::SchemaObjects::Find(source, row->Name()))
        text += Cut(Assistant::SchemaObjects::Describe(source, found, ScriptLimit), ScriptLimit) + u'\n';
    text += Scripts(*row) + u'\n';
    return text.trimmed();
}

QString SchemaCompareActions::Cut(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype keep = limit;
    // A lone half of a pair would be invalid UTF-8 in the provider's request.
    if (keep > 0 && text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        --keep;
    return text.left(keep) + CutNote;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
