#pragma once

#include "workspace/SavedComparison.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ObjectGroupViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"

#include "core/Cancellation.h"
#include "core/SharedList.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaCompareService.h"
#include "schema_compare/SchemaComparison.h"
#include "schema_compare/SchemaPair.h"
#include "sql/SqlPasswordRequiredException.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

class DeployChoicesViewModel;

// How the last deploy command ended, kept so that whoever reports it later (the
// assistant's deploy tool) tells what really happened, not what a text line shows.
struct DeployOutcome {
    enum class Ending {
        WindowClosed,    // the Deploy window closed without deploying
        NoPassword,      // a password request was cancelled
        NothingToDeploy, // the plan had no step
        Failed,          // planning or deploying failed, or was cancelled: Text says why
        Deployed,        // Text is the outcome the comparison shows
        Unknown,         // the commit was cut short: Text says it may or may not be in
    };

    Ending End = Ending::WindowClosed;
    QString Text;
    // Deployed or Unknown, then comparing again failed: that compare's error line.
    Core::OptionalText CompareError;

    // The sentence that tells it: "Not deployed: ..." only when nothing ran.
    QString Answer() const;

    friend bool operator==(const DeployOutcome&, const DeployOutcome&) = default;
};

// One saved comparison on show: its two sides, the compare with its cancel companion,
// the differing objects grouped by kind with a tick each, the name filter, and the
// script, save and deploy commands over the ticked objects. Everything changes on the
// UI thread; database work runs on the thread pool and posts its progress back.
//
// Ticks are counted as they change (ticked deployable rows here, ticked visible rows in
// each group), so whether the script commands can run and how a group box stands are
// read without going over the rows.
class ComparisonViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    using ViewModelBase = Tarnwick::Desktop::ViewModels::ViewModelBase;
    template <typename T>
    using Observable = Tarnwick::Desktop::ViewModels::Observable<T>;
    template <typename T>
    using Computed = Tarnwick::Desktop::ViewModels::Computed<T>;
    using AsyncCommand = Tarnwick::Desktop::ViewModels::AsyncCommand;
    using CommandBase = Tarnwick::Desktop::ViewModels::CommandBase;

    // The UI thread a step started on, captured there, to which pool work posts its
    // progress. Copies may travel to any thread.
    class SynchronizationContext {
    public:
        // UI thread only.
        static SynchronizationContext Capture(ComparisonViewModel* owner);
        // Any thread: runs the action on the captured thread, unless the view model is
        // gone by then.
        void Post(std::function<void(ComparisonViewModel&)> action) const;

    private:
        QPointer<ComparisonViewModel> owner_;
        QPointer<QObject> thread_;
    };

    // The services must outlive the view model. Starts nothing: the creator runs
    // CompareCommand.
    ComparisonViewModel(SchemaCompareServices& services, SavedComparison comparison, QObject* parent = nullptr);
    ~ComparisonViewModel() override;

    SchemaCompareServices& Services() const noexcept { return services_; }

    // ---- the comparison and its last result --------------------------------------
    Observable<SavedComparison> Comparison;
    // The two databases as the last successful compare read them.
    const std::optional<SchemaPair>& Pair() const noexcept { return pair_; }
    // Comparison as it stood when the last successful compare started.
    const std::optional<SavedComparison>& Compared() const noexcept { return compared_; }
    // One row per compared object of the last result, in its order.
    const QList<ObjectResultViewModel*>& Rows() const noexcept { return rows_; }

    Computed<QString> SourceDatabase;
    Computed<QString> SourceDetail;
    Computed<QString> TargetDatabase;
    Computed<QString> TargetDetail;
    Computed<Core::OptionalText> Scope;
    Computed<ObjectResultViewModel*> SelectedObject;
    Computed<bool> ShowsPickHint;

    Observable<QList<ObjectGroupViewModel*>> Groups{this, "Groups"};
    // Each group with visible rows, followed by those rows.
    Observable<QList<ViewModelBase*>> Entries{this, "Entries"};
    // A group or a row of Entries, or none.
    Observable<ViewModelBase*> SelectedEntry{this, "SelectedEntry", nullptr};
    // Entries follow it before its change is announced to anyone else.
    Observable<QString> Filter{this, "Filter"};
    Observable<bool> HasObjects{this, "HasObjects", false};
    Observable<Core::OptionalText> Summary{this, "Summary"};
    Observable<Core::OptionalText> Progress{this, "Progress"};
    Observable<Core::OptionalText> Error{this, "Error"};
    Observable<Core::OptionalText> Message{this, "Message"};
    Observable<bool> IsBusy{this, "IsBusy", false};
    Observable<bool> IsDeploying{this, "IsDeploying", false};
    Observable<Core::OptionalText> ScriptPath{this, "ScriptPath"};

    // How the last deploy command ended; none before the first.
    const std::optional<DeployOutcome>& LastDeploy() const noexcept { return lastDeploy_; }

    // ---- commands ----------------------------------------------------------------
    AsyncCommand* CompareCommand();
    CommandBase* CompareCancelCommand();
    // The Cancel button under the actions: stops the compare, or the making of the
    // deploy script, whichever runs (not the script window nor what it starts).
    CommandBase* CancelCommand();
    AsyncCommand* ShowScriptCommand();
    AsyncCommand* SaveScriptCommand();
    AsyncCommand* DeployCommand();
    AsyncCommand* ChooseOptionsCommand();
    AsyncCommand* OpenScriptCommand();

    // Not busy, compared, and at least one deployable row ticked.
    bool CanWrite() const noexcept;

    // ---- the compare -------------------------------------------------------------
    QCoro::Task<> CompareAsync(Core::CancellationToken token);
    // Puts a result on show; UI thread only.
    void Show(const SchemaComparison& comparison);
    // The ticked deployable rows, in row order.
    QList<DeployObject> Ticked() const;
    // Sets many ticks as one change: every changed row notifies once, then each group
    // announces its box once and the script commands are asked again once.
    void SetTicks(const QList<std::pair<ObjectResultViewModel*, bool>>& ticks);

    // The user's ticks at one moment: those of the rows on show and the remembered ones a
    // later compare ticks its rows by, both by the folded tick key.
    struct TickSnapshot {
        QHash<QString, bool> Rows;
        QHash<QString, bool> Memory;
    };
    TickSnapshot SaveTicks() const;
    // Puts the ticks back as they were when saved, also after a compare in between: a row
    // that was on show gets its tick back, any other the tick that compare would have
    // given it, and the memory is what it was.
    void RestoreTicks(const TickSnapshot& saved);

    // ---- shared step wrappers ----------------------------------------------------
    // Busy, progress, error and cancel handling around one script or deploy step.
    // True when the step completed; its failure is shown, never thrown.
    QCoro::Task<bool> RunAsync(std::function<QCoro::Task<>()> step, QString text);

    // Makes sure the SQL-login passwords are known, runs the step, and once more after
    // a refused login with the refusal as the reason. None when a password request was
    // cancelled. UI thread only.
    template <typename T>
    QCoro::Task<std::optional<T>> WithPasswordsAsync(std::function<QCoro::Task<T>()> step);

    // A progress text from any thread: posted through the context when there is one,
    // else set at once (UI thread only).
    void Report(const std::optional<SynchronizationContext>& context, const QString& text);

    // ---- the two small commands --------------------------------------------------
    QCoro::Task<> ChooseOptionsAsync();
    QCoro::Task<> OpenScriptAsync();

    // ---- script and deploy -------------------------------------------------------
    QCoro::Task<> ShowScriptAsync(Core::CancellationToken token);
    QCoro::Task<> SaveScriptAsync(Core::CancellationToken token);
    QCoro::Task<> DeployAsync(Core::CancellationToken token);
    // The deploy runs only while both databases still give the plan of this fingerprint
    // and these warnings, the ones the user read in the Deploy window.
    QCoro::Task<> RunDeployAsync(DeployChoicesViewModel* choices, QList<DeployObject> chosen,
                                 SchemaCompareOptions options, SchemaPair pair, QString fingerprint,
                                 QStringList warnings, QDateTime made, Core::CancellationToken token);

    // ---- texts -------------------------------------------------------------------
    static Core::OptionalText ScopeText(const SavedComparison& comparison);
    // The kind's member name + "s": the group heading.
    static QString Plural(SchemaObjectKind kind);
    // True when every row is ticked (and there is one), false when none is, else none.
    static std::optional<bool> TickState(const QList<ObjectResultViewModel*>& rows);
    static QString ScriptNote(const DeployPlan& plan);
    // "n object(s) in m step(s)", with the culture's digit grouping.
    static QString Changes(int objects, int steps);
    static QString WarningsText(const QList<QString>& warnings);
    // For a script that changes nothing although it warns: " The warning at its top says
    // why." or " The n warnings at its top say why.".
    static QString LeftOutText(const QList<QString>& warnings);
    // Every character no file name may hold, and \ / : * ? " < > |, becomes "_".
    static QString SafeName(const QString& text);

private:
    // One row view model per compared object, in the comparison's order, made on a
    // worker, with no thread of its own; what Show does not take is deleted with the
    // last copy.
    using PreparedRows = std::shared_ptr<QList<ObjectResultViewModel*>>;
    static PreparedRows PrepareRows(const SchemaComparison& comparison);
    struct CompareResult {
        SchemaPair Pair;
        SchemaComparison Comparison;
        PreparedRows Rows;
    };
    // Show with the rows made beforehand (none: made here).
    void Show(const SchemaComparison& comparison, const PreparedRows& prepared);
    // The compare's database work: the comparer, both reads, the comparison.
    static QCoro::Task<CompareResult> ReadAndCompareAsync(SchemaCompareServices& services, SavedComparison snapshot,
                                                          SynchronizationContext context, Core::CancellationToken token);
    void Rebuild(const std::optional<QString>& selectedKey);
    // Hands the retired rows and groups to FreeOnPool.
    void DeleteRetired();
    // Deletes the groups and rows and drops the pair and the result on the thread pool.
    void FreeOnPool(QList<ObjectGroupViewModel*> groups, QList<ObjectResultViewModel*> rows,
                    std::optional<SchemaPair> pair, std::optional<SchemaComparison> comparison);
    void OnRowTicked(ObjectResultViewModel* row);
    void AnnounceTicks();
    void RaiseCanWrite();
    // The options a script or deploy is made with: those of the last compare.
    SchemaCompareOptions WriteOptions() const;
    // Ensures the passwords and notes the store's message, if any; false when a request
    // was cancelled.
    QCoro::Task<bool> EnsurePasswordsAsync(Core::OptionalText reason);

    SchemaCompareServices& services_;
    std::optional<SchemaPair> pair_;
    std::optional<SavedComparison> compared_;
    // Rows and groups have no parent: the view model deletes them itself, since a
    // parent with tens of thousands of children removes each one at a linear cost.
    QList<ObjectResultViewModel*> rows_;
    QList<ObjectResultViewModel*> retiredRows_;
    QList<ObjectGroupViewModel*> retiredGroups_;
    QHash<QString, bool> tickMemory_; // by the tick key folded to ignore case
    int tickedDeployable_ = 0;
    int bulkTicks_ = 0;
    // The secure store's sentence about a password it could not keep, from the last
    // password request; shown after the step's outcome.
    Core::OptionalText storeMessage_;
    std::optional<DeployOutcome> lastDeploy_;

    // ShowScriptCommand is planning and writing the script text.
    bool makingScript_ = false;

    AsyncCommand* compareCommand_ = nullptr;
    CommandBase* cancelCommand_ = nullptr;
    AsyncCommand* showScriptCommand_ = nullptr;
    AsyncCommand* saveScriptCommand_ = nullptr;
    AsyncCommand* deployCommand_ = nullptr;
    AsyncCommand* chooseOptionsCommand_ = nullptr;
    AsyncCommand* openScriptCommand_ = nullptr;
};

template <typename T>
QCoro::Task<std::optional<T>> ComparisonViewModel::WithPasswordsAsync(std::function<QCoro::Task<T>()> step)
{
    QPointer<ComparisonViewModel> self(this);
    if (!co_await EnsurePasswordsAsync(std::nullopt))
        co_return std::nullopt;
    std::optional<QString> refusal;
    try {
        co_return co_await step();
    } catch (const Sql::SqlPasswordRequiredException& failure) {
        refusal = failure.Message();
    }
    if (!self)
        throw Core::OperationCanceled();
    if (!co_await EnsurePasswordsAsync(refusal))
        co_return std::nullopt;
    co_return co_await step();
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
