#include "ConvergenceKit.h"

#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/ModelExecutor.h"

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

} // namespace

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

    ModelExecutor executor(target, {source});
    try {
        executor.Run(plan);
    } catch (const ModelExecutionError& error) {
        // Excused only by a warning that names the object of the step that failed.
        static const QRegularExpression stepPattern(QStringLiteral("^Step \"(.*?)\", batch \\d+:"),
                                                    QRegularExpression::DotMatchesEverythingOption);
        const QString comment = stepPattern.match(error.Message()).captured(1);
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
            result.Stop = error.Message().section(u'\n', 0, 0);
        } else {
            result.Failure = QStringLiteral("The plan does not run: ") + error.Message() + QStringLiteral("\n\nPlan:\n") + PlanText(plan);
        }
        return result;
    }
    result.Shapes = executor.Shapes();

    const SchemaComparison after = SchemaComparer(source, executor.Result(), options).CompareAll();
    QStringList problems;
    for (const ComparedObject& object : after.Objects) {
        if (object.State == ObjectState::Same)
            continue;
        const bool warned = std::any_of(plan.Warnings.begin(), plan.Warnings.end(),
                                        [&](const QString& w) { return LeavesAlone(w) && Names(w, object.Name); });
        if (warned)
            continue;
        QString line = ToString(object.Kind) + u' ' + object.Name + QStringLiteral(" is ") + ToString(object.State);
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
