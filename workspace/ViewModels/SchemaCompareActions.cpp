#include "workspace/ViewModels/SchemaCompareActions.h"

#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "assistant/AssistantPrompt.h"
#include "assistant/SchemaObjects.h"
#include "assistant/ui/VisibleText.h"
#include "core/Async.h"
#include "core/CountText.h"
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
namespace VisibleText = Tarnwick::Desktop::ViewModels::VisibleText;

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

// A name as the model wrote it, its brackets read as T-SQL quotes ("]]" inside them is
// one "]"), so "[dbo].[Order]" and "dbo.Order" name the same row. Brackets that do not
// pair up are dropped, as before quotes were read.
QString Unbracketed(QStringView given)
{
    QString name;
    name.reserve(given.size());
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (given[i] != u'[') {
            if (given[i] != u']')
                name += given[i];
            continue;
        }
        QString part;
        qsizetype j = i + 1;
        for (; j < given.size(); ++j) {
            if (given[j] != u']') {
                part += given[j];
            } else if (j + 1 < given.size() && given[j + 1] == u']') {
                part += u']';
                ++j;
            } else {
                break;
            }
        }
        if (j >= given.size()) {
            part.remove(u'[').remove(u']');
            return name + part;
        }
        name += part;
        i = j;
    }
    return name;
}

// The rows a name may mean: those whose name is the given one, else those whose name
// shows as it (its line breaks written out, as the model is shown them), else those in
// any schema whose object has that name.
QList<ObjectResultViewModel*> ByName(const QList<ObjectResultViewModel*>& rows, QStringView given)
{
    const QString name = Unbracketed(given.trimmed());
    const QString dotted = u'.' + name;
    QList<ObjectResultViewModel*> exact;
    QList<ObjectResultViewModel*> shownAlike;
    QList<ObjectResultViewModel*> inAnySchema;
    for (ObjectResultViewModel* row : rows) {
        const QString& rowName = row->Name();
        if (Core::OrdinalIgnoreCase::Equals(rowName, name))
            exact.append(row);
        else if (Core::OrdinalIgnoreCase::Equals(Assistant::AssistantPrompt::OneLine(rowName), name))
            shownAlike.append(row);
        else if (rowName.size() >= dotted.size() &&
                 Core::OrdinalIgnoreCase::Equals(QStringView(rowName).right(dotted.size()), dotted))
            inAnySchema.append(row);
    }
    if (!exact.isEmpty())
        return exact;
    return shownAlike.isEmpty() ? inAnySchema : shownAlike;
}

// The rows a name may mean; "Table dbo.Customer", the kind first as an ambiguity is told,
// names the one of that kind where a table and a type share the name.
QList<ObjectResultViewModel*> Candidates(const QList<ObjectResultViewModel*>& rows, const QString& given)
{
    const QString trimmed = given.trimmed();
    QList<ObjectResultViewModel*> named = ByName(rows, trimmed);
    if (!named.isEmpty())
        return named;
    const qsizetype space = trimmed.indexOf(u' ');
    if (space <= 0)
        return named;
    const QStringView kind = QStringView(trimmed).left(space);
    QList<ObjectResultViewModel*> ofKind;
    for (ObjectResultViewModel* row : ByName(rows, QStringView(trimmed).mid(space + 1)))
        if (Core::OrdinalIgnoreCase::Equals(row->KindText(), kind))
            ofKind.append(row);
    return ofKind;
}

// "Table dbo.Customer": how the model is shown one object.
QString KindAndName(const ObjectResultViewModel& row)
{
    return row.KindText() + u' ' + Assistant::AssistantPrompt::OneLine(row.Name());
}

// The one row a name means, or a sentence saying which rows it could mean.
struct Found {
    ObjectResultViewModel* row = nullptr;
    OptionalText ambiguity;
};

Found Find(const QList<ObjectResultViewModel*>& rows, const QString& given)
{
    const QList<ObjectResultViewModel*> candidates = Candidates(rows, given);
    if (candidates.size() <= 1)
        return Found{candidates.value(0), std::nullopt};
    QStringList names;
    bool sharedName = false;
    for (const ObjectResultViewModel* row : candidates) {
        names.append(KindAndName(*row));
        sharedName = sharedName || std::any_of(candidates.cbegin(), candidates.cend(), [row](const ObjectResultViewModel* other) {
                         return other != row && Core::OrdinalIgnoreCase::Equals(other->Name(), row->Name());
                     });
    }
    // Objects of two kinds may share a schema-qualified name; then the kind tells them apart.
    const QString ask = sharedName ? QStringLiteral(". Name one of them as written here, with its kind first.")
                                   : QStringLiteral(". Name one of them, schema qualified.");
    return Found{nullptr, given.trimmed() + QStringLiteral(" matches more than one object: ") +
                              names.join(QStringLiteral(", ")) + ask};
}

QString NotFound(const ComparisonViewModel& comparison, const QString& given)
{
    return QStringLiteral("No object called ") + given.trimmed() + QStringLiteral(" differs between ") +
           comparison.SourceDatabase() + QStringLiteral(" and ") + comparison.TargetDatabase() +
           QStringLiteral(". Use list_differences to see those that do.");
}

struct Named {
    // The rows of the chosen objects, in the order named.
    QList<const ObjectResultViewModel*> rows;
    QStringList missing;
    QStringList ambiguities;

    QList<DeployObject> Chosen() const
    {
        QList<DeployObject> chosen;
        chosen.reserve(rows.size());
        for (const ObjectResultViewModel* row : rows)
            chosen.append(DeployObject{row->Object.Kind, row->Object.Name});
        return chosen;
    }

    // The refusal for names that matched nothing or more than one object, or none; a
    // deploy's begins "Not deployed: ".
    OptionalText Refusal(bool deploy) const
    {
        const QString prefix = deploy ? QStringLiteral("Not deployed: ") : QString();
        if (!ambiguities.isEmpty())
            return prefix + ambiguities.join(u' ');
        if (!missing.isEmpty())
            return prefix + (deploy ? QStringLiteral("these") : QStringLiteral("These")) +
                   QStringLiteral(" are not among the objects that differ: ") + missing.join(QStringLiteral(", ")) +
                   QStringLiteral(". Use list_differences to see them.");
        return std::nullopt;
    }
};

Named Objects(const QList<ObjectResultViewModel*>& rows, const QStringList& names)
{
    Named named;
    if (names.isEmpty()) {
        for (const ObjectResultViewModel* row : rows) {
            if (row->IsChecked())
                named.rows.append(row);
        }
        return named;
    }
    for (const QString& name : names) {
        const Found found = Find(rows, name);
        if (found.row)
            named.rows.append(found.row);
        else if (found.ambiguity)
            named.ambiguities.append(*found.ambiguity);
        else
            named.missing.append(name);
    }
    return named;
}

// One line whatever the names and values hold: their line breaks are shown escaped.
QString Line(const ObjectResultViewModel& row)
{
    QString line = Assistant::AssistantPrompt::OneLine(row.Name()) + QStringLiteral(" (") + row.KindText() + QStringLiteral("): ");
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
        line += QStringLiteral("; ") + Assistant::AssistantPrompt::OneLine(changes.mid(0, 6).join(QStringLiteral("; ")));
        if (changes.size() > 6)
            line += QStringLiteral("; ") + Core::CountText(changes.size() - 6) + QStringLiteral(" more");
    }
    return line;
}

QString Scripts(const ObjectResultViewModel& row)
{
    const ComparedObject& object = row.Object;
    const QString name = Assistant::AssistantPrompt::OneLine(object.Name);
    return QStringLiteral("Source script of ") + name + QStringLiteral(":\n") +
           (object.SourceScript ? SchemaCompareActions::Cut(*object.SourceScript, SchemaCompareActions::ScriptLimit)
                                : QStringLiteral("(not in the source)")) +
           QStringLiteral("\nTarget script of ") + name + QStringLiteral(":\n") +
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
    const Found found = Find(Differing(comparison), name);
    if (!found.row)
        return found.ambiguity.value_or(NotFound(comparison, name));
    return SchemaCompareActions::Cut(Line(*found.row) + u'\n' + Scripts(*found.row), SchemaCompareActions::AnswerLimit);
}

QString Select(ComparisonViewModel& comparison, const QString& name)
{
    const Found found = Find(Differing(comparison), name);
    ObjectResultViewModel* row = found.row;
    if (!row)
        return found.ambiguity.value_or(NotFound(comparison, name));
    if (!comparison.Entries().contains(row))
        comparison.Filter.Set(QString());
    comparison.SelectedEntry.Set(row);
    return QStringLiteral("Picked ") + Assistant::AssistantPrompt::OneLine(row->Name()) + QStringLiteral(" in the list.");
}

QDateTime LocalNowWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

QCoro::Task<QString> WriteScriptAsync(ComparisonViewModel& comparison, QStringList names, Core::CancellationToken token)
{
    const Named named = Objects(Differing(comparison), names);
    if (const OptionalText refusal = named.Refusal(false))
        co_return *refusal;
    if (named.rows.isEmpty())
        co_return QStringLiteral(
            "Nothing is ticked and no objects were named, so there is nothing to script. Name the objects to deploy.");

    // The options of the last compare, as the script, save and deploy commands use, so
    // the model reads the script a deploy would run.
    const SchemaPair pair = *comparison.Pair();
    const SchemaCompareOptions options =
        comparison.Compared() ? comparison.Compared()->CompareOptions() : comparison.Comparison().CompareOptions();
    auto plan = [pair, options, chosen = named.Chosen()](Core::CancellationToken) {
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
    answer += QStringLiteral("The script changes ") + Core::CountText(planned.Objects, u"object", u"objects")
              + QStringLiteral(" in ") + Core::CountText(steps, u"step", u"steps") + QStringLiteral(":\n") + script;
    co_return SchemaCompareActions::Cut(answer, SchemaCompareActions::AnswerLimit);
}

using Prepared = Tarnwick::Desktop::ViewModels::AssistantActions::Prepared;

// Deploys exactly the objects the user approved, on the comparison they were found in.
QCoro::Task<QString> DeployChosenAsync(QPointer<MainViewModel> main, QPointer<ComparisonViewModel> comparison,
                                       QList<DeployObject> chosen)
{
    if (!main || !comparison || main->Current() != comparison.data())
        co_return QStringLiteral("Not deployed: the comparison on show changed before the deploy started. Ask again.");
    const QList<ObjectResultViewModel*> rows = Differing(*comparison);
    const auto isChosen = [&chosen](const ObjectResultViewModel* row) {
        return std::any_of(chosen.cbegin(), chosen.cend(), [row](const DeployObject& object) {
            return object.Kind == row->Object.Kind && Core::OrdinalIgnoreCase::Equals(object.Name, row->Object.Name);
        });
    };
    QStringList gone;
    for (const DeployObject& object : chosen)
        if (std::none_of(rows.cbegin(), rows.cend(), [&object](const ObjectResultViewModel* row) {
                return object.Kind == row->Object.Kind && Core::OrdinalIgnoreCase::Equals(object.Name, row->Object.Name);
            }))
            gone.append(object.Name);
    if (!gone.isEmpty())
        co_return QStringLiteral("Not deployed: these are not among the objects that differ: ") +
            gone.join(QStringLiteral(", ")) + QStringLiteral(". Use list_differences to see them.");

    // The user's ticks are touched only once the deploy can start: a compare, a script or
    // another deploy running keeps them as they are.
    auto* deploy = comparison->DeployCommand();
    const QString busy = QStringLiteral("Not deployed: the comparison is busy, or nothing could be ticked.");
    if (comparison->IsBusy() || deploy->IsRunning())
        co_return busy;

    // Exactly the chosen objects are ticked, as one change; the user's own ticks come
    // back on every way that did not deploy them.
    const ComparisonViewModel::TickSnapshot before = comparison->SaveTicks();
    QList<std::pair<ObjectResultViewModel*, bool>> ticks;
    ticks.reserve(rows.size());
    for (ObjectResultViewModel* row : rows)
        ticks.append({row, isChosen(row)});
    comparison->SetTicks(ticks);
    if (!deploy->CanExecute()) {
        comparison->RestoreTicks(before);
        co_return busy;
    }
    co_await deploy->ExecuteAsync();
    if (!comparison)
        throw Core::OperationCanceled();
    // The workflow's own record of how this deploy ended, not the text lines, which a
    // compare after the deploy may have replaced. A deploy whose outcome is not known
    // gives the ticks back too: the compare the user asked for shows what took.
    const std::optional<DeployOutcome> outcome = comparison->LastDeploy();
    if (!outcome || outcome->End != DeployOutcome::Ending::Deployed)
        comparison->RestoreTicks(before);
    if (outcome)
        co_return outcome->Answer();
    co_return QStringLiteral("The Deploy window was closed without deploying.");
}

// What a deploy does to an object in this state.
QString Verb(ObjectState state)
{
    switch (state) {
    case ObjectState::OnlyInSource:
        return QStringLiteral("Creates");
    case ObjectState::OnlyInTarget:
        return QStringLiteral("Drops");
    default:
        return QStringLiteral("Changes");
    }
}

// A call that cannot go ahead: the answer goes back to the model and nothing is asked.
Prepared Refused(QString answer)
{
    Prepared refused;
    refused.Refusal = std::move(answer);
    return refused;
}

// The names resolved to the objects they mean before anything is asked or ticked.
Prepared PrepareDeploy(MainViewModel& main, ComparisonViewModel& comparison, const QStringList& names)
{
    Prepared prepared;
    if (names.isEmpty()) {
        prepared.Refusal = QStringLiteral("Not deployed: name the objects to deploy.");
        return prepared;
    }
    const Named named = Objects(Differing(comparison), names);
    if ((prepared.Refusal = named.Refusal(true)))
        return prepared;
    // Each object once, in the order named, with what the deploy does to it. Names are
    // shown as they are, nothing hidden: a line break, a backslash, a zero-width space or a
    // bidi control each shows as its escape, so the user approves exactly the object that
    // is deployed.
    QList<DeployObject> chosen;
    const Sql::SqlTarget& target = comparison.Comparison().Target;
    QStringList lines{QStringLiteral("Deploys to ") + VisibleText::OneLine(target.Database) + QStringLiteral(" on ") +
                      VisibleText::OneLine(target.Server) + u':'};
    for (const ObjectResultViewModel* row : named.rows) {
        const DeployObject object{row->Object.Kind, row->Object.Name};
        if (chosen.contains(object))
            continue;
        chosen.append(object);
        lines.append(Verb(row->Object.State) + u' ' + ToString(object.Kind) + u' ' + VisibleText::OneLine(object.Name));
    }
    prepared.Changes = lines.join(u'\n');
    prepared.Run = [heldMain = QPointer<MainViewModel>(&main), held = QPointer<ComparisonViewModel>(&comparison),
                    chosen](Core::CancellationToken) { return DeployChosenAsync(heldMain, held, chosen); };
    return prepared;
}

// The comparison a call acts on, or the answer when there is none to act on yet.
struct Ready {
    ComparisonViewModel* comparison = nullptr;
    OptionalText answer;
};

Ready ComparisonFor(MainViewModel& main)
{
    ComparisonViewModel* comparison = main.Current();
    if (!comparison)
        return Ready{nullptr, QStringLiteral("No comparison is picked. Ask the user to pick one in the Comparisons list first.")};
    if (!comparison->Pair()) {
        QString answer = QStringLiteral("The comparison has not been compared yet");
        if (const OptionalText& error = comparison->Error())
            answer += QStringLiteral(": ") + *error;
        return Ready{nullptr, answer + QStringLiteral(". Ask the user to run Compare first.")};
    }
    return Ready{comparison, std::nullopt};
}

// The call's arguments as an object: blank or not an object reads as {}; text that is
// not JSON fails.
Json ArgumentsOf(const Assistant::AssistantCall& call)
{
    Json arguments = Json::object();
    if (!call.Arguments.trimmed().isEmpty()) {
        Json parsed = Core::JsonText::Parse(call.Arguments.toUtf8());
        if (parsed.is_object())
            arguments = std::move(parsed);
    }
    return arguments;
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
    Tarnwick::Desktop::ViewModels::AssistantActions actions;
    actions.Offered = Offered();
    actions.Run = [held](Assistant::AssistantCall call, Core::CancellationToken token) {
        return RunHeldAsync(held, std::move(call), std::move(token));
    };
    actions.Prepare = [held](const Assistant::AssistantCall& call) {
        if (!held)
            return Refused(QStringLiteral("No comparison is picked. Ask the user to pick one in the Comparisons list first."));
        return Prepare(*held, call);
    };
    return actions;
}

Prepared SchemaCompareActions::Prepare(MainViewModel& main, const Assistant::AssistantCall& call)
{
    const Ready ready = ComparisonFor(main);
    if (!ready.comparison)
        return Refused(*ready.answer);
    const Json arguments = ArgumentsOf(call);
    if (call.Name == u"deploy_to_target")
        return PrepareDeploy(main, *ready.comparison, Strings(arguments, "objects"));
    // The other tools change nothing: they run as called.
    Prepared prepared;
    prepared.Run = [held = QPointer<MainViewModel>(&main), call](Core::CancellationToken token) {
        return RunHeldAsync(held, call, std::move(token));
    };
    return prepared;
}

QCoro::Task<QString> SchemaCompareActions::RunAsync(MainViewModel& main, Assistant::AssistantCall call,
                                                    Core::CancellationToken token)
{
    const Ready ready = ComparisonFor(main);
    if (!ready.comparison)
        co_return *ready.answer;
    ComparisonViewModel* comparison = ready.comparison;
    const Json arguments = ArgumentsOf(call);

    const QString& name = call.Name;
    if (name == u"list_differences")
        co_return List(*comparison, Text(arguments, "filter"));
    if (name == u"show_difference")
        co_return Show(*comparison, Text(arguments, "name").value_or(QString()));
    if (name == u"write_deploy_script")
        co_return co_await WriteScriptAsync(*comparison, Strings(arguments, "objects"), std::move(token));
    if (name == u"deploy_to_target") {
        // Asked by the conversation only after the user approved what Prepare named.
        const Prepared prepared = PrepareDeploy(main, *comparison, Strings(arguments, "objects"));
        if (prepared.Refusal)
            co_return *prepared.Refusal;
        co_return co_await prepared.Run(std::move(token));
    }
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
        lines.append(u'(' + Core::CountText(rows.size() - listed) +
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
