// The script, save and deploy commands of ComparisonViewModel: what they pass to the
// planner, the script writer and the deploy runner, on which thread, and what the user
// reads afterwards.
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"

#include "core/Async.h"
#include "core/Exception.h"
#include "schema_compare/DeployOutcomeUnknownException.h"
#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaCompareService.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <memory>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

namespace {

// Now, as a local time with its offset written out.
QDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

// Every argument of a coroutine awaited here is a named value: GCC 12 may destroy a
// temporary made inside a co_await expression twice.

// Plans on the thread pool from what the last compare read.
QCoro::Task<DeployPlan> PlanAsync(SchemaPair pair, SchemaCompareOptions options, QList<DeployObject> chosen,
                                  Core::CancellationToken token)
{
    // Named, not a temporary: GCC 12 destroys a lambda temporary with captures twice
    // when it stands inside a co_await expression.
    auto plan = [pair = std::move(pair), options = std::move(options), chosen = std::move(chosen)](
                    Core::CancellationToken) { return SchemaCompareService::Plan(pair, options, chosen); };
    co_return co_await Core::RunOnPoolAsync(std::move(plan), token);
}

// A plan without steps: the objects match, or (when it warns) they were left out, and
// its warnings say why.
QString NothingToDeploy(const QList<QString>& warnings)
{
    if (warnings.isEmpty())
        return QStringLiteral("The target already matches the source for the ticked objects, so there is nothing to deploy.");
    return QStringLiteral("The ticked objects are left out of the deploy, so there is nothing to deploy: ")
        + warnings.join(QLatin1Char(' '));
}

} // namespace

SchemaCompareOptions ComparisonViewModel::WriteOptions() const
{
    return (compared_ ? *compared_ : Comparison.Get()).CompareOptions();
}

QCoro::Task<> ComparisonViewModel::ShowScriptAsync(Core::CancellationToken token)
{
    if (!pair_)
        co_return;
    QPointer<ComparisonViewModel> self(this);
    const QList<DeployObject> chosen = Ticked();
    const SchemaPair pair = *pair_;
    const SchemaCompareOptions options = WriteOptions();

    std::optional<DeployPlan> plan;
    QString script;
    const std::function<QCoro::Task<>()> step = [&]() -> QCoro::Task<> {
        plan = co_await PlanAsync(pair, options, chosen, token);
        const DeployHeader header = pair.Header(LocalNow());
        script = co_await DeployScript::TextAsync(header, *plan, token);
    };
    const QString making = QStringLiteral("Making the deploy script");
    // Planning a large pair takes a moment: the Cancel button stops it meanwhile.
    const auto setMaking = [this](bool making) {
        makingScript_ = making;
        if (cancelCommand_)
            cancelCommand_->RaiseCanExecuteChanged();
    };
    setMaking(true);
    const bool made = co_await RunAsync(step, making);
    if (!self)
        co_return;
    setMaking(false);
    if (!made)
        co_return;

    const QString title = QStringLiteral("Deploy script for ") + Comparison.Get().Name();
    const QString note = ScriptNote(*plan);
    const ScriptAction action = co_await services_.Windows.ShowScriptAsync(title, note, script);
    if (!self)
        co_return;
    if (action == ScriptAction::Save)
        co_await SaveScriptCommand()->ExecuteAsync();
    else if (action == ScriptAction::Deploy)
        co_await DeployCommand()->ExecuteAsync();
}

QCoro::Task<> ComparisonViewModel::SaveScriptAsync(Core::CancellationToken token)
{
    QPointer<ComparisonViewModel> self(this);
    const QList<DeployObject> chosen = Ticked();
    const std::optional<SchemaPair> pair = pair_;
    const SchemaCompareOptions options = WriteOptions();
    const SavedComparison comparison = Comparison.Get();

    const QString suggested = SafeName(comparison.Source.Database + QStringLiteral("-to-")
                                       + comparison.Target.Database + QStringLiteral("-deploy.sql"));
    const Core::OptionalText path = co_await services_.Windows.PickSaveScriptAsync(suggested);
    if (!self || !path || !pair)
        co_return;

    const std::function<QCoro::Task<>()> step = [&]() -> QCoro::Task<> {
            const QDateTime now = LocalNow();
            const DeploySummary summary =
                co_await SchemaCompareService::WriteScriptAsync(*pair, options, chosen, *path, now, token);
            if (!self)
                co_return;
            ScriptPath.Set(summary.Script);
            const QString written = summary.Script.value_or(*path);
            if (summary.Steps != 0)
                Message.Set(QStringLiteral("Wrote the deploy script to ") + written + QStringLiteral(": ")
                            + Changes(summary.Objects, summary.Steps) + QStringLiteral(".")
                            + WarningsText(summary.Warnings.List()));
            else if (!summary.Warnings.List().isEmpty())
                Message.Set(QStringLiteral("The ticked objects are left out of the deploy, so the script in ") + written
                            + QStringLiteral(" changes nothing.") + LeftOutText(summary.Warnings.List()));
            else
                Message.Set(QStringLiteral("The target already matches the source for the ticked objects, so the "
                                           "script in ")
                            + written + QStringLiteral(" changes nothing."));
    };
    const QString writing = QStringLiteral("Writing the deploy script");
    co_await RunAsync(step, writing);
}

QCoro::Task<> ComparisonViewModel::DeployAsync(Core::CancellationToken token)
{
    if (!pair_)
        co_return;
    QPointer<ComparisonViewModel> self(this);
    lastDeploy_.reset();
    const QList<DeployObject> chosen = Ticked();
    const SchemaPair pair = *pair_;
    const SchemaCompareOptions options = WriteOptions();
    const Sql::SqlTarget source = Comparison.Get().Source;
    const Sql::SqlTarget target = Comparison.Get().Target;

    std::optional<DeployPlan> plan;
    const std::function<QCoro::Task<>()> step = [&]() -> QCoro::Task<> {
        plan = co_await PlanAsync(pair, options, chosen, token);
    };
    const QString working = QStringLiteral("Working out the deploy");
    const bool planned = co_await RunAsync(step, working);
    if (!self)
        co_return;
    if (!planned) {
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::Failed, Error.Get().value_or(Message.Get().value_or(QString())),
                                    std::nullopt};
        co_return;
    }
    if (plan->Steps.isEmpty()) {
        const QString nothing = NothingToDeploy(plan->Warnings.List());
        Message.Set(nothing);
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::NothingToDeploy, nothing, std::nullopt};
        co_return;
    }

    const QDateTime made = LocalNow();
    const QString detail = QStringLiteral("This changes ") + Changes(plan->Objects, int(plan->Steps.size()))
        + QStringLiteral(" in ") + target.Database
        + QStringLiteral(", in one transaction, so it all happens or none of it does. Both databases are read again "
                         "first, so the deploy matches them as they are now.");
    const QString suggested = SafeName(source.Server + QLatin1Char('.') + source.Database + QLatin1Char('-')
                                       + target.Server + QLatin1Char('.') + target.Database + QLatin1Char('-')
                                       + QLocale::c().toString(made, QStringLiteral("yyyyMMdd-HHmm"))
                                       + QStringLiteral(".sql"));
    // Held here, not by the view model, so the window's data outlives a view model
    // replaced while the window is open.
    const auto choices = std::make_unique<DeployChoicesViewModel>(
        services_.Windows, QStringLiteral("Deploy to ") + target.Database + QStringLiteral(" on ") + target.Server
            + QStringLiteral("?"),
        detail, plan->Warnings, SchemaCompareService::CanBackUp(pair), services_.Store.Deploy(), suggested);
    co_await services_.Windows.ShowDeployAsync(choices.get());
    if (!self)
        co_return;
    if (!choices->Confirmed()) {
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::WindowClosed, QString(), std::nullopt};
        co_return;
    }
    try {
        services_.Store.SaveDeployDefaults(choices->Defaults());
    } catch (const Core::IOException&) {
        // The deploy does not depend on remembering the choices.
    }

    IsDeploying.Set(true);
    try {
        co_await RunDeployAsync(choices.get(), chosen, options, pair, plan->Fingerprint, plan->Warnings.List(), made,
                                token);
    } catch (...) {
        if (self)
            IsDeploying.Set(false);
        throw;
    }
    if (self)
        IsDeploying.Set(false);
}

QCoro::Task<> ComparisonViewModel::RunDeployAsync(DeployChoicesViewModel* choices, QList<DeployObject> chosen,
                                                  SchemaCompareOptions options, SchemaPair pair, QString fingerprint,
                                                  QStringList warnings, QDateTime made, Core::CancellationToken token)
{
    QPointer<ComparisonViewModel> self(this);
    const SynchronizationContext context = SynchronizationContext::Capture(this);
    const Core::OptionalText scriptPath = choices->ScriptPath();
    const bool backUp = choices->BackUp.Get();
    const bool compareAfter = choices->CompareAfter.Get();
    const SavedComparison comparison = Comparison.Get();
    const QString database = comparison.Target.Database;
    SchemaCompareServices& services = services_;
    storeMessage_.reset();

    struct Deployed {
        DeploySummary summary;
        Core::OptionalText backup;
    };
    std::optional<QString> outcome;
    bool noPassword = false;
    bool unknown = false;
    // Where the backup went, once taken: told whatever happens to the deploy after it.
    Core::OptionalText backedUp;
    const std::function<QCoro::Task<>()> step = [&]() -> QCoro::Task<> {
            if (scriptPath) {
                const QFileInfo file(*scriptPath);
                if (!QDir().mkpath(file.absolutePath()))
                    throw Core::IOException(QStringLiteral("Could not make the folder ") + file.absolutePath()
                                            + QStringLiteral(" for the copy of the deploy script."));
                // Checked again now: a file may have come since the window closed.
                if (const Core::OptionalText inTheWay = DeployChoicesViewModel::CopyInTheWay(*scriptPath))
                    throw Core::IOException(*inTheWay);
            }
            const std::function<void(const QString&)> progress = [context](const QString& text) {
                context.Post([text](ComparisonViewModel& vm) { vm.Progress.Set(text); });
            };
            std::function<QCoro::Task<Deployed>()> deploy = [&services, &comparison, &pair, &options, &chosen,
                                                              &fingerprint, &warnings, &made, &scriptPath, &database,
                                                              &progress, &backedUp, backUp, context,
                                                              token]() -> QCoro::Task<Deployed> {
                const SchemaCompareService comparer = co_await services.CreateComparerAsync(comparison, token);
                Deployed deployed;
                if (backUp) {
                    deployed.backup = co_await comparer.BackUpTargetAsync(pair, made, token);
                    backedUp = deployed.backup;
                }
                const QString deploying = QStringLiteral("Deploying to ") + database;
                context.Post([deploying](ComparisonViewModel& vm) { vm.Progress.Set(deploying); });
                // The warnings the user read are part of what was approved: a plan that
                // warns otherwise now (a table dropped with rows it did not have) is refused.
                const std::optional<QStringList> read = warnings;
                deployed.summary = co_await comparer.DeployAsync(comparison.Source, comparison.Target, options, chosen,
                                                                 fingerprint, read, made, scriptPath, progress, token);
                co_return deployed;
            };
            std::optional<Deployed> result;
            try {
                result = co_await WithPasswordsAsync<Deployed>(std::move(deploy));
            } catch (const DeployOutcomeUnknownException&) {
                // Shown as the error; the target is compared again when the user asked.
                unknown = true;
                throw;
            }
            if (!result) {
                noPassword = true;
                co_return;
            }
            const DeploySummary& summary = result->summary;
            QString text = summary.Steps != 0
                ? QStringLiteral("Deployed to ") + database + QStringLiteral(": ")
                    + Changes(summary.Objects, summary.Steps) + QStringLiteral(".")
                : database + QStringLiteral(" already matched the source for the ticked objects, so nothing changed.");
            if (result->backup)
                text += QStringLiteral(" Backed it up first to ") + *result->backup + QStringLiteral(".");
            if (summary.Script) {
                text += QStringLiteral(" Kept its script in ") + *summary.Script + QStringLiteral(".");
                if (self)
                    ScriptPath.Set(summary.Script);
            }
            if (self && storeMessage_)
                text += QLatin1Char(' ') + *storeMessage_;
            outcome = text;
    };
    const QString first = (backUp ? QStringLiteral("Backing up ") : QStringLiteral("Deploying to ")) + database;
    co_await RunAsync(step, first);
    if (!self)
        co_return;
    // A deploy that failed, was refused or cancelled after its backup still has the
    // backup: the user is told where it is, beside what went wrong.
    const auto withBackup = [&](const QString& text) {
        if (!backedUp)
            return text;
        const QString told = QStringLiteral("Backed ") + database + QStringLiteral(" up first to ") + *backedUp
            + QStringLiteral(".");
        return text.isEmpty() ? told : text + QLatin1Char(' ') + told;
    };
    if (!outcome && backedUp)
        Message.Set(withBackup(Message.Get().value_or(QString())));

    if (!outcome && unknown) {
        // The commit may be in: never told as "nothing was changed". Comparing again, as
        // asked, shows the target as it is; the error line keeps saying what happened.
        const QString text = Error.Get().value_or(QString());
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::Unknown, withBackup(text), std::nullopt};
        if (compareAfter) {
            co_await CompareAsync(token);
            if (!self)
                co_return;
            lastDeploy_->CompareError = Error.Get();
            Error.Set(text);
            if (backedUp)
                Message.Set(withBackup(Message.Get().value_or(QString())));
        }
        co_return;
    }
    if (!outcome) {
        if (noPassword)
            lastDeploy_ = DeployOutcome{DeployOutcome::Ending::NoPassword, QString(), std::nullopt};
        else
            lastDeploy_ = DeployOutcome{DeployOutcome::Ending::Failed,
                                        Error.Get() ? withBackup(*Error.Get()) : Message.Get().value_or(QString()),
                                        std::nullopt};
        co_return;
    }
    if (compareAfter) {
        // Recorded before the compare, so that a deploy that ran is never told as one
        // that did not, whatever happens to the compare.
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::Deployed, *outcome, std::nullopt};
        co_await CompareAsync(token);
        if (!self)
            co_return;
        Message.Set(*outcome);
        lastDeploy_->CompareError = Error.Get();
    } else {
        const QString text = *outcome + QStringLiteral(" Compare again to see the target as it is now.");
        Message.Set(text);
        lastDeploy_ = DeployOutcome{DeployOutcome::Ending::Deployed, text, std::nullopt};
    }
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
