#include "ConvergenceKit.h"

#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaCompareException.h"
#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/ModelExecutor.h"
#include "support/schema/ScriptRunner.h"
#include "sql/schema/TableScript.h"

#include <QMultiHash>
#include <QRegularExpression>
#include <algorithm>

namespace Tarnwick::Testing {

using namespace SchemaCompare;
using namespace Sql::Schema;

namespace {

// A warning that says why something is not deployed, as opposed to one that only
// tells what the deploy does (drops, rebuilds, logins the server must have).
bool LeavesAlone(const QString& warning)
{
    static const QStringList phrases = {
        QStringLiteral("left as it is"), QStringLiteral("left out"), QStringLiteral("is left,"), QStringLiteral("keeps its"),
        QStringLiteral("not changed"),   QStringLiteral("can not"),  QStringLiteral("by hand"),  QStringLiteral("is not added"),
        QStringLiteral("will not have"), QStringLiteral("stays"),
    };
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& p) { return warning.contains(p); });
}

QString Key(const QString& name)
{
    return name.toLower();
}

// The names (full names, schema names) that an object of a database needs there.
QMultiHash<QString, QString> Needs(const DatabaseSchema& db)
{
    QMultiHash<QString, QString> needs;
    const auto add = [&](const QString& from, const QString& to) {
        if (Key(from) != Key(to))
            needs.insert(Key(from), Key(to));
    };
    const auto inSchema = [&](const QString& schema, const QString& fullName) { add(fullName, schema); };
    const auto typed = [&](const QString& from, const QString& type) {
        if (type.contains(u'.'))
            add(from, QString(type).remove(u'[').remove(u']'));
    };
    // A check's or default's rows stand under the constraint's name: they are its table's.
    QHash<QString, QString> tableOfConstraint;
    for (const TableInfo& t : db.Tables) {
        for (const CheckConstraintInfo& check : t.CheckConstraints)
            tableOfConstraint.insert(Key(t.Schema + u'.' + check.Name), t.FullName());
        for (const ColumnInfo& column : t.Columns)
            if (column.DefaultName)
                tableOfConstraint.insert(Key(t.Schema + u'.' + *column.DefaultName), t.FullName());
    }
    for (const DependencyInfo& d : db.Dependencies)
        if (!d.IsExternal() && d.ReferencedSchema)
            add(tableOfConstraint.value(Key(d.Referencing), d.Referencing), *d.ReferencedSchema + u'.' + d.ReferencedName);
    for (const TableInfo& t : db.Tables) {
        inSchema(t.Schema, t.FullName());
        for (const ColumnInfo& column : t.Columns)
            typed(t.FullName(), column.Type);
        for (const ForeignKeyInfo& key : t.ForeignKeys)
            add(t.FullName(), key.ReferencedFullName());
        for (const EdgeConstraintInfo& edge : t.EdgeConstraints)
            for (const EdgeConnection& connection : edge.Connections) {
                add(t.FullName(), connection.FromFullName());
                add(t.FullName(), connection.ToFullName());
            }
        if (t.HistoryTable) {
            add(t.FullName(), *t.HistoryTable);
            add(*t.HistoryTable, t.FullName());
        }
    }
    for (const ViewInfo& v : db.Views)
        inSchema(v.Schema, v.FullName());
    for (const RoutineInfo& r : db.Routines) {
        inSchema(r.Schema, r.FullName());
        for (const ParameterInfo& parameter : r.Parameters)
            typed(r.FullName(), parameter.Type);
    }
    for (const UserTypeInfo& u : db.UserTypes) {
        inSchema(u.Schema, u.FullName());
        for (const ColumnInfo& column : u.Columns)
            typed(u.FullName(), column.Type);
    }
    for (const SequenceInfo& s : db.Sequences)
        inSchema(s.Schema, s.FullName());
    for (const SynonymInfo& s : db.Synonyms)
        inSchema(s.Schema, s.FullName());
    for (const TriggerInfo& t : db.Triggers)
        if (t.Parent)
            add(t.FullName(), *t.Parent);
    for (const SchemaInfo& s : db.Schemas)
        add(s.Name, s.Owner);
    return needs;
}

// A change of an object that is not chosen which belongs as much to another object
// that is: a role membership or a permission of a chosen principal.
bool SharedWithChosen(const SchemaChange& change, const QSet<QString>& chosenNames)
{
    if (change.What != u"Member of" && change.What != u"Members" && change.What != u"Permission")
        return false;
    const QString text = change.Source.value_or(QString()) + u'\n' + change.Target.value_or(QString());
    return std::any_of(chosenNames.begin(), chosenNames.end(), [&](const QString& name) {
        return !name.contains(u'.') && Names(text.toLower(), name);
    });
}

// The error that the script's last batch raises when a batch failed and the commit
// did not run.
QString NothingChanged()
{
    static const QRegularExpression raise(QStringLiteral("RAISERROR\\(N'(A batch .*)', 16, 1\\);"));
    for (const QString& line : DeployScript::EndLines())
        if (const QRegularExpressionMatch match = raise.match(line); match.hasMatch())
            return match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
    return QString();
}

// The first guard of the plan: the table it reads (as quoted in the batch) and the rows
// it allows; none when no step is guarded.
struct FirstGuard {
    QString QuotedTable;
    qint64 Rows = 0;
    QString Comment;
};
std::optional<FirstGuard> GuardOf(const DeployPlan& plan)
{
    static const QRegularExpression guard(QStringLiteral(
        "^IF (?:EXISTS \\(SELECT 1|\\(SELECT COUNT_BIG\\(\\*\\)) FROM (\\[(?:[^\\]]|\\]\\])*\\]\\.\\[(?:[^\\]]|\\]\\])*\\]) "
        "WITH \\([A-Z, ]+\\)\\)(?: > (\\d+))?\\n    THROW "));
    for (const DeployStep& step : plan.Steps)
        if (const QRegularExpressionMatch match = guard.match(step.Batches.List().value(0)); match.hasMatch())
            return FirstGuard{match.captured(1), match.captured(2).toLongLong(), step.Comment};
    return std::nullopt;
}

// The target as it is once another session added a row to the table the guard reads.
DatabaseSchema WithOneRowMore(DatabaseSchema target, const FirstGuard& guard)
{
    QList<TableInfo> tables = target.Tables.List();
    for (TableInfo& table : tables)
        if (TableScript::QuoteName(table.Schema, table.Name) == guard.QuotedTable)
            table.Space = TableSpace{guard.Rows + 1, 8, 8, 8};
    target.Tables = Core::SharedList<TableInfo>(tables);
    return target;
}

QString DifferencesBetween(const DatabaseSchema& expected, const DatabaseSchema& actual, const SchemaCompareOptions& options)
{
    QStringList lines;
    for (const ComparedObject& object : SchemaComparer(expected, actual, options).CompareAll().Objects)
        if (object.State != ObjectState::Same)
            lines.append(QStringLiteral("    ") + ToString(object.Kind) + u' ' + object.Name + QStringLiteral(" is ")
                         + ToString(object.State));
    return lines.join(u'\n');
}

// A plan run on the model of the target: what it left, or where it stopped.
struct PlanRun {
    std::optional<DatabaseSchema> Deployed;
    // The batch that failed: "Step "<title>", batch <n>: <error>", then the batch.
    QString Failure;
    QSet<QString> Shapes;
    // The header's promise of the plan's script run by hand, broken: when the plan
    // runs, the script runs without an error, and a system-procedure call that
    // refuses leaves the target as it was, with the last error saying that nothing
    // was changed, as when the plan stops. Empty when the promise holds.
    QString Broken;
    // A guard of the plan stopped it when a row came (see Convergence::GuardHeld), and
    // where (see Convergence::Guard).
    bool GuardHeld = false;
    QString Guard{};
};

// The plan is run as its script, batch by batch as sqlcmd runs it: the same batches
// in the same order in one transaction as the deploy runner sends them, around the
// script's guards. A plan without a script (a line reads GO) runs as the runner
// sends it.
PlanRun RunPlan(const DatabaseSchema& source, const DatabaseSchema& target, const SchemaCompareOptions& options, const DeployPlan& plan)
{
    QString script;
    try {
        // Made for the target's own database, which the script checks it runs in.
        script = DeployScript::Text(DeployHeader{QStringLiteral("S1"), source.Database, QStringLiteral("S2"), target.Database,
                                                 QDateTime::currentDateTimeUtc()},
                                    plan);
    } catch (const SchemaCompareException&) {
        ModelExecutor executor(target, {source});
        try {
            executor.Run(plan);
        } catch (const ModelExecutionError& error) {
            return {std::nullopt, error.Message(), {}, QString()};
        }
        return {executor.Result(), QString(), executor.Shapes(), QString()};
    }
    const QList<DatabaseSchema> code{source, target};
    const ScriptRuns runs = RunScriptAndRefuseFirstCall(target, code, script);
    const ScriptRun& run = runs.AsItIs;
    const auto broken = [&](const QString& what, const ScriptRun& failed) {
        return what + QStringLiteral("\n  errors:\n    ") + failed.Errors.join(QStringLiteral("\n    ")) + QStringLiteral("\n\nScript:\n")
            + script;
    };
    const auto unchanged = [&](const QString& how, const ScriptRun& failed) -> QString {
        const QString differences = failed.Untouched ? QString() : DifferencesBetween(target, failed.Target, options);
        if (differences.isEmpty() && !failed.Errors.isEmpty() && failed.Errors.last() == NothingChanged())
            return QString();
        return broken(how + QStringLiteral(" fails without leaving the target as it was and saying so:\n") + differences, failed);
    };
    if (run.FirstErrorBatch >= 0) {
        // The plan's batch that sent the first error: the script sends the plan's
        // batches in order, each as a batch of its own.
        const QStringList batches = ScriptBatches(script);
        qsizetype at = 0;
        for (const DeployStep& step : plan.Steps) {
            for (qsizetype n = 0; n < step.Batches.size(); ++n) {
                const QString sent = DeployScript::AsWritten(step.Batches[n]);
                while (at < batches.size() && batches[at] != sent)
                    ++at;
                if (at == run.FirstErrorBatch)
                    return {std::nullopt,
                            QStringLiteral("Step \"") + step.Comment + QStringLiteral("\", batch ") + QString::number(n + 1) + QStringLiteral(": ")
                                + run.Errors.first() + u'\n' + step.Batches[n],
                            run.Shapes, unchanged(QStringLiteral("The script run by hand"), run)};
                ++at;
            }
        }
        return {std::nullopt, QString(), run.Shapes, broken(QStringLiteral("The script run by hand fails outside the plan's batches:"), run)};
    }
    if (runs.FirstCallRefused) {
        const QString failure
            = unchanged(QStringLiteral("The script run by hand with its first system-procedure call refused"), *runs.FirstCallRefused);
        if (!failure.isEmpty())
            return {std::nullopt, QString(), run.Shapes, failure};
    }
    // A row that came after the plan was made stops the script at the first guard and
    // the deploy runner's batches alike, with nothing changed.
    if (const std::optional<FirstGuard> guard = GuardOf(plan)) {
        const DatabaseSchema grown = WithOneRowMore(target, *guard);
        const ScriptRun stopped = RunScript(grown, code, script);
        const QString prefix = QStringLiteral("Table ");
        QString failure = stopped.Errors.isEmpty() || !stopped.Errors.first().startsWith(prefix)
            ? broken(QStringLiteral("The script run by hand after a row came to ") + guard->QuotedTable
                         + QStringLiteral(" does not stop at its guard:"),
                     stopped)
            : QString();
        if (failure.isEmpty()) {
            const QString differences = stopped.Untouched ? QString() : DifferencesBetween(grown, stopped.Target, options);
            if (!differences.isEmpty() || stopped.Errors.last() != NothingChanged())
                failure = broken(QStringLiteral("The script run by hand stopped by its guard does not leave the target as it "
                                                "was and say so:\n")
                                     + differences,
                                 stopped);
        }
        if (failure.isEmpty()) {
            ModelExecutor runner(grown, {source});
            try {
                runner.Run(plan);
                failure = QStringLiteral("The plan runs past its guard of ") + guard->QuotedTable
                    + QStringLiteral(" after a row came.\n\nPlan:\n") + PlanText(plan);
            } catch (const ModelExecutionError& error) {
                if (!error.Message().startsWith(QStringLiteral("Step \"") + guard->Comment + QStringLiteral("\", batch 1: Table ")))
                    failure = QStringLiteral("The plan stops elsewhere than at its guard of ") + guard->QuotedTable
                        + QStringLiteral(" after a row came: ") + error.Message();
            }
        }
        if (!failure.isEmpty())
            return {std::nullopt, QString(), run.Shapes, failure};
        return {run.Target, QString(), run.Shapes, QString(), true,
                QStringLiteral("Step \"") + guard->Comment + QStringLiteral("\", batch 1: ") + stopped.Errors.first()};
    }
    return {run.Target, QString(), run.Shapes, QString()};
}

} // namespace

QList<DeployObject> ChosenDifferences(const DatabaseSchema& source, const DatabaseSchema& target,
                                      const std::function<bool(const ComparedObject&)>& chooses)
{
    QList<DeployObject> chosen;
    for (const ComparedObject& object : SchemaComparer(source, target, {}).CompareAll().Objects)
        if (object.State != ObjectState::Same && (!chooses || chooses(object)))
            chosen.append(DeployObject{object.Kind, object.Name});
    return chosen;
}

std::function<bool(const ComparedObject&)> ChoiceWithNeeds(const DatabaseSchema& source, const DatabaseSchema& target,
                                                           const SchemaCompareOptions& options,
                                                           const std::function<bool(const ComparedObject&)>& picks)
{
    const SchemaComparison comparison = SchemaComparer(source, target, options).CompareAll();
    const QMultiHash<QString, QString> sourceNeeds = Needs(source);
    QSet<QString> differing;
    QSet<QString> dropped;
    for (const ComparedObject& object : comparison.Objects) {
        if (object.State != ObjectState::Same)
            differing.insert(Key(object.Name));
        if (object.State == ObjectState::OnlyInTarget)
            dropped.insert(Key(object.Name));
    }
    QSet<QString> chosen;
    QStringList queue;
    for (const ComparedObject& object : comparison.Objects)
        if (object.State != ObjectState::Same && picks(object) && !chosen.contains(Key(object.Name))) {
            chosen.insert(Key(object.Name));
            queue.append(Key(object.Name));
        }
    const auto take = [&](const QString& name) {
        if (differing.contains(name) && !chosen.contains(name)) {
            chosen.insert(name);
            queue.append(name);
        }
    };
    while (!queue.isEmpty()) {
        const QString name = queue.takeFirst();
        for (const QString& needed : sourceNeeds.values(name))
            take(needed);
        // What a dropped object takes with it: its triggers.
        if (dropped.contains(name))
            for (const TriggerInfo& trigger : target.Triggers)
                if (trigger.Parent && Key(*trigger.Parent) == name)
                    take(Key(trigger.FullName()));
    }
    return [chosen](const ComparedObject& object) { return chosen.contains(Key(object.Name)); };
}

QString PlanText(const DeployPlan& plan)
{
    QString text;
    for (const DeployStep& step : plan.Steps) {
        text += QStringLiteral("== ") + step.Comment + u'\n';
        for (const QString& batch : step.Batches)
            text += batch + QStringLiteral("\nGO\n");
    }
    for (const QString& warning : plan.Warnings)
        text += QStringLiteral("!! ") + warning + u'\n';
    return text;
}

bool Names(const QString& text, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("(?<![\\w.])") + QRegularExpression::escape(name)
                                     + QStringLiteral("(?![\\w])"));
    return pattern.match(text).hasMatch();
}

Convergence Converge(const DatabaseSchema& source, const DatabaseSchema& target, const SchemaCompareOptions& options,
                     const std::function<bool(const ComparedObject&)>& chooses)
{
    Convergence result;
    const SchemaComparison before = SchemaComparer(source, target, options).CompareAll();
    QList<DeployObject> chosen;
    for (const ComparedObject& object : before.Objects)
        if (object.State != ObjectState::Same && (!chooses || chooses(object)))
            chosen.append(DeployObject{object.Kind, object.Name});
    const DeployPlan plan = SchemaDeployer(source, target, options, chosen).Build();

    const PlanRun run = RunPlan(source, target, options, plan);
    result.Shapes = run.Shapes;
    result.GuardHeld = run.GuardHeld;
    result.Guard = run.Guard;
    if (!run.Failure.isEmpty()) {
        // Excused only by a warning that names the object of the step that failed.
        static const QRegularExpression stepPattern(QStringLiteral("^Step \"(.*?)\", batch \\d+:"),
                                                    QRegularExpression::DotMatchesEverythingOption);
        const QString comment = stepPattern.match(run.Failure).captured(1);
        QStringList failing;
        for (const ComparedObject& object : before.Objects)
            if (Names(comment, object.Name))
                failing.append(object.Name);
        const bool warned = std::any_of(plan.Warnings.begin(), plan.Warnings.end(), [&](const QString& w) {
            return (w.contains(u"will stop") || w.contains(u"may stop"))
                && std::any_of(failing.begin(), failing.end(), [&](const QString& name) { return Names(w, name); });
        });
        if (warned) {
            result.StoppedAsWarned = true;
            result.Stop = run.Failure.section(u'\n', 0, 0);
            result.Failure = run.Broken;
        } else {
            result.Failure = QStringLiteral("The plan does not run: ") + run.Failure + QStringLiteral("\n\nPlan:\n") + PlanText(plan);
        }
        return result;
    }
    if (!run.Broken.isEmpty()) {
        result.Failure = run.Broken;
        return result;
    }
    const DatabaseSchema& deployed = *run.Deployed;

    // A chosen object must come out as the source has it; one that is not chosen must
    // stay as the target had it. Either is excused by a warning that names it.
    const SchemaComparison after = SchemaComparer(source, deployed, options).CompareAll();
    const SchemaComparison kept = SchemaComparer(target, deployed, options).CompareAll();
    const auto isChosen = [&](const ComparedObject& object) {
        return std::any_of(chosen.begin(), chosen.end(),
                           [&](const DeployObject& c) { return c.Kind == object.Kind && c.Name.compare(object.Name, Qt::CaseInsensitive) == 0; });
    };
    QList<ComparedObject> differing;
    for (const ComparedObject& object : after.Objects)
        if (object.State != ObjectState::Same && (!chooses || isChosen(object)))
            differing.append(object);
    if (chooses)
        for (const ComparedObject& object : kept.Objects)
            if (object.State != ObjectState::Same && !isChosen(object))
                differing.append(object);
    QSet<QString> chosenNames;
    for (const DeployObject& c : chosen)
        chosenNames.insert(c.Name.toLower());
    QStringList problems;
    for (const ComparedObject& object : differing) {
        if (chooses && !isChosen(object) && !object.Changes.isEmpty()
            && std::all_of(object.Changes.begin(), object.Changes.end(),
                           [&](const SchemaChange& change) { return SharedWithChosen(change, chosenNames); }))
            continue;
        // A chosen object that still differs needs a warning that it is left alone; an
        // unchosen one that changed needs a warning that tells what happens to it.
        const bool unchosen = chooses && !isChosen(object);
        const bool warned = std::any_of(plan.Warnings.begin(), plan.Warnings.end(),
                                        [&](const QString& w) { return (unchosen || LeavesAlone(w)) && Names(w, object.Name); });
        if (warned)
            continue;
        QString line = ToString(object.Kind) + u' ' + object.Name + QStringLiteral(" is ") + ToString(object.State)
            + (unchosen ? QStringLiteral(" (not chosen; against the target as it was)") : QString());
        for (const SchemaChange& change : object.Changes)
            line += QStringLiteral("\n    ") + change.What + QStringLiteral(": ") + change.Source.value_or(QStringLiteral("(none)"))
                + QStringLiteral(" / ") + change.Target.value_or(QStringLiteral("(none)"));
        problems.append(line);
    }
    if (!problems.isEmpty())
        result.Failure = QStringLiteral("After the deploy these differ without a warning:\n") + problems.join(u'\n')
            + QStringLiteral("\n\nPlan:\n") + PlanText(plan);
    return result;
}

} // namespace Tarnwick::Testing
