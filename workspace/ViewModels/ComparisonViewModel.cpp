#include "workspace/ViewModels/ComparisonViewModel.h"

#include "workspace/ViewModels/OptionsViewModel.h"

#include "core/Async.h"
#include "core/CountText.h"
#include "core/Exception.h"
#include "desktop/Errors/ErrorText.h"
#include "schema_compare/SchemaCompareService.h"
#include "schema_compare/SchemaReport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

using Tarnwick::Desktop::Errors::ErrorText::Short;

namespace {

// The tick a deployable row gets when it comes on show: the one remembered for its
// object, else ticked when the deploy would add or change it.
bool FirstTick(const ObjectResultViewModel& row, const QHash<QString, bool>& memory)
{
    if (!memory.isEmpty()) {
        const auto remembered = memory.constFind(Core::OrdinalIgnoreCase::Key(row.Key()));
        if (remembered != memory.constEnd())
            return *remembered;
    }
    return row.Object.State == ObjectState::Different || row.Object.State == ObjectState::OnlyInSource;
}

// A row with no thread of its own: it only sends (its tick, to its group), never takes
// an event, so whichever thread holds it last may delete it.
ObjectResultViewModel* NewRow(const ComparedObject& object)
{
    auto* row = new ObjectResultViewModel(object);
    row->moveToThread(nullptr);
    return row;
}

} // namespace

// ---- what the UI thread has finished with ------------------------------------------

void ComparisonViewModel::FreeOnPool(QList<ObjectGroupViewModel*> groups, QList<ObjectResultViewModel*> rows,
                                     std::optional<SchemaPair> pair, std::optional<SchemaComparison> comparison)
{
    // A large pair's schemas, rows and result are hundreds of thousands of allocations:
    // freeing them here would hold up the UI for half a second. Nothing on this thread
    // reaches them any more; the groups let go of this thread first (the rows never had
    // it), so the pool may delete them.
    for (ObjectGroupViewModel* group : groups) {
        disconnect(group, nullptr, this, nullptr);
        group->moveToThread(nullptr);
    }
    struct Left {
        QList<ObjectGroupViewModel*> Groups;
        QList<ObjectResultViewModel*> Rows;
        std::optional<SchemaPair> Pair;
        std::optional<SchemaComparison> Comparison;
    };
    auto left = std::make_shared<Left>(Left{std::move(groups), std::move(rows), std::move(pair), std::move(comparison)});
    QThreadPool::globalInstance()->start([left] {
        // Groups first: they listen to the rows.
        qDeleteAll(left->Groups);
        left->Groups.clear();
        qDeleteAll(left->Rows);
        left->Rows.clear();
        left->Pair.reset();
        left->Comparison.reset();
    });
}

// ---- where progress goes ------------------------------------------------------

ComparisonViewModel::SynchronizationContext ComparisonViewModel::SynchronizationContext::Capture(
    ComparisonViewModel* owner)
{
    SynchronizationContext context;
    context.owner_ = owner;
    // The thread's event dispatcher lives as long as the thread, so posting to it never
    // touches a view model that may be gone; the owner is checked on arrival.
    QObject* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    context.thread_ = dispatcher ? dispatcher : static_cast<QObject*>(QCoreApplication::instance());
    return context;
}

void ComparisonViewModel::SynchronizationContext::Post(std::function<void(ComparisonViewModel&)> action) const
{
    QObject* thread = thread_.data();
    if (!thread)
        return;
    QMetaObject::invokeMethod(
        thread,
        [owner = owner_, action = std::move(action)] {
            if (owner)
                action(*owner);
        },
        Qt::QueuedConnection);
}

// ---- the last deploy -------------------------------------------------------------

QString DeployOutcome::Answer() const
{
    switch (End) {
    case Ending::WindowClosed:
        return QStringLiteral("The Deploy window was closed without deploying.");
    case Ending::NoPassword:
        return QStringLiteral("Not deployed: no password was given.");
    case Ending::NothingToDeploy:
        return Text;
    case Ending::Failed:
        return QStringLiteral("Not deployed: ") + Text;
    case Ending::Deployed:
    case Ending::Unknown:
        if (CompareError)
            return Text + QStringLiteral(" Comparing again afterwards failed: ") + *CompareError;
        return Text;
    }
    return Text;
}

// ---- construction ------------------------------------------------------------------

ComparisonViewModel::ComparisonViewModel(SchemaCompareServices& services, SavedComparison comparison, QObject* parent)
    : ViewModelBase(parent)
    , Comparison(this, "Comparison", std::move(comparison))
    , SourceDatabase(this, "SourceDatabase", [this] { return Comparison.Get().Source.Database; })
    , SourceDetail(this, "SourceDetail", [this] { return SchemaCompareServices::Describe(Comparison.Get().Source); })
    , TargetDatabase(this, "TargetDatabase", [this] { return Comparison.Get().Target.Database; })
    , TargetDetail(this, "TargetDetail", [this] { return SchemaCompareServices::Describe(Comparison.Get().Target); })
    , Scope(this, "Scope", [this] { return ScopeText(Comparison.Get()); })
    , SelectedObject(this, "SelectedObject",
                     [this] { return qobject_cast<ObjectResultViewModel*>(SelectedEntry.Get()); })
    , ShowsPickHint(this, "ShowsPickHint", [this] { return HasObjects.Get() && SelectedObject.Get() == nullptr; })
    , services_(services)
{
    Comparison.OnChanged(this, [this] { Scope.Raise(); });
    SelectedEntry.OnChanged(this, [this] {
        SelectedObject.Raise();
        ShowsPickHint.Raise();
    });
    HasObjects.OnChanged(this, [this] { ShowsPickHint.Raise(); });
    // Connected before any view can be, so the entries follow the filter before a view
    // hears that it changed.
    Filter.OnChanged(this, [this] {
        const ObjectResultViewModel* selected = SelectedObject.Get();
        Rebuild(selected ? std::optional<QString>(selected->Key()) : std::nullopt);
    });
    IsBusy.OnChanged(this, [this] {
        RaiseCanWrite();
        if (chooseOptionsCommand_)
            chooseOptionsCommand_->RaiseCanExecuteChanged();
    });
    ScriptPath.OnChanged(this, [this] {
        if (openScriptCommand_)
            openScriptCommand_->RaiseCanExecuteChanged();
    });
}

ComparisonViewModel::~ComparisonViewModel()
{
    FreeOnPool(std::exchange(retiredGroups_, {}) + Groups.Get(), std::exchange(retiredRows_, {}) + rows_,
               std::exchange(pair_, std::nullopt), std::nullopt);
}

// ---- commands ------------------------------------------------------------------------

ComparisonViewModel::AsyncCommand* ComparisonViewModel::CompareCommand()
{
    if (!compareCommand_)
        compareCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return CompareAsync(std::move(token)); }), {},
            this);
    return compareCommand_;
}

ComparisonViewModel::CommandBase* ComparisonViewModel::CompareCancelCommand()
{
    return CompareCommand()->CancelCommand();
}

ComparisonViewModel::CommandBase* ComparisonViewModel::CancelCommand()
{
    if (!cancelCommand_) {
        cancelCommand_ = new Tarnwick::Desktop::ViewModels::Command(
            [this] {
                if (CompareCommand()->IsRunning())
                    CompareCommand()->Cancel();
                if (makingScript_)
                    ShowScriptCommand()->Cancel();
            },
            [this] { return CompareCommand()->IsRunning() || makingScript_; }, this);
        connect(CompareCommand(), &AsyncCommand::IsRunningChanged, cancelCommand_, &CommandBase::RaiseCanExecuteChanged);
    }
    return cancelCommand_;
}

ComparisonViewModel::AsyncCommand* ComparisonViewModel::ShowScriptCommand()
{
    if (!showScriptCommand_)
        showScriptCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return ShowScriptAsync(std::move(token)); }),
            [this] { return CanWrite(); }, this);
    return showScriptCommand_;
}

ComparisonViewModel::AsyncCommand* ComparisonViewModel::SaveScriptCommand()
{
    if (!saveScriptCommand_)
        saveScriptCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return SaveScriptAsync(std::move(token)); }),
            [this] { return CanWrite(); }, this);
    return saveScriptCommand_;
}

ComparisonViewModel::AsyncCommand* ComparisonViewModel::DeployCommand()
{
    if (!deployCommand_)
        deployCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return DeployAsync(std::move(token)); }),
            [this] { return CanWrite(); }, this);
    return deployCommand_;
}

ComparisonViewModel::AsyncCommand* ComparisonViewModel::ChooseOptionsCommand()
{
    if (!chooseOptionsCommand_)
        // The options are kept in the list of comparisons: a window that may not write
        // the list does not offer a choice it would drop.
        chooseOptionsCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return ChooseOptionsAsync(); }),
                                                 [this] { return !IsBusy.Get() && services_.Store.CanWrite(); }, this);
    return chooseOptionsCommand_;
}

ComparisonViewModel::AsyncCommand* ComparisonViewModel::OpenScriptCommand()
{
    if (!openScriptCommand_)
        openScriptCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return OpenScriptAsync(); }),
                                              [this] { return ScriptPath.Get().has_value(); }, this);
    return openScriptCommand_;
}

bool ComparisonViewModel::CanWrite() const noexcept
{
    return !IsBusy.Get() && pair_.has_value() && tickedDeployable_ > 0;
}

void ComparisonViewModel::RaiseCanWrite()
{
    for (AsyncCommand* command : {showScriptCommand_, saveScriptCommand_, deployCommand_})
        if (command)
            command->RaiseCanExecuteChanged();
}

// ---- the compare ---------------------------------------------------------------------

QCoro::Task<> ComparisonViewModel::CompareAsync(Core::CancellationToken token)
{
    QPointer<ComparisonViewModel> self(this);
    const SynchronizationContext context = SynchronizationContext::Capture(this);
    const SavedComparison snapshot = Comparison.Get();
    SchemaCompareServices& services = services_;
    IsBusy.Set(true);
    Error.Set(std::nullopt);
    storeMessage_.reset();

    std::exception_ptr failure;
    bool cancelled = false;
    std::optional<CompareResult> result;
    try {
        // Named, not a temporary: GCC 12 destroys a lambda temporary with captures twice
        // when it stands inside a co_await expression.
        std::function<QCoro::Task<CompareResult>()> step = [&services, snapshot, context, token] {
            return ReadAndCompareAsync(services, snapshot, context, token);
        };
        result = co_await WithPasswordsAsync<CompareResult>(std::move(step));
    } catch (const Core::OperationCanceled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (cancelled) {
        Message.Set(QStringLiteral("Cancelled. Nothing was compared."));
    } else if (failure) {
        Error.Set(Short(failure));
    } else if (result) {
        std::optional<SchemaPair> old = std::exchange(pair_, std::move(result->Pair));
        compared_ = snapshot;
        Show(result->Comparison, result->Rows);
        // The rows hold what they need of the result; the old pair and the result go.
        FreeOnPool({}, {}, std::move(old), std::move(result->Comparison));
        if (storeMessage_)
            Message.Set(storeMessage_);
    } else {
        Error.Set(QStringLiteral("No password was given, so nothing was compared."));
    }
    IsBusy.Set(false);
    Progress.Set(std::nullopt);
}

QCoro::Task<ComparisonViewModel::CompareResult> ComparisonViewModel::ReadAndCompareAsync(
    SchemaCompareServices& services, SavedComparison snapshot, SynchronizationContext context,
    Core::CancellationToken token)
{
    // The rows are made where the comparison is: tens of thousands of them would hold
    // up the UI for a noticeable moment.
    const SchemaCompareService comparer = co_await services.CreateComparerAsync(snapshot, token);
    const QString reading =
        QStringLiteral("Reading ") + snapshot.Source.Database + QStringLiteral(" and ") + snapshot.Target.Database;
    context.Post([reading](ComparisonViewModel& vm) { vm.Progress.Set(reading); });
    SchemaPair pair = co_await comparer.ReadAsync(snapshot.Source, snapshot.Target, token);
    context.Post([](ComparisonViewModel& vm) { vm.Progress.Set(QStringLiteral("Comparing")); });
    auto compare = [pair, options = snapshot.CompareOptions()](Core::CancellationToken) {
        SchemaComparison comparison = SchemaCompareService::Compare(pair, options);
        PreparedRows rows = PrepareRows(comparison);
        return CompareResult{pair, std::move(comparison), std::move(rows)};
    };
    CompareResult result = co_await Core::RunOnPoolAsync(std::move(compare), token);
    co_return result;
}

ComparisonViewModel::PreparedRows ComparisonViewModel::PrepareRows(const SchemaComparison& comparison)
{
    PreparedRows rows(new QList<ObjectResultViewModel*>(), [](QList<ObjectResultViewModel*>* left) {
        qDeleteAll(*left);
        delete left;
    });
    rows->reserve(comparison.Objects.size());
    for (const ComparedObject& object : comparison.Objects)
        rows->append(NewRow(object));
    return rows;
}

QCoro::Task<bool> ComparisonViewModel::EnsurePasswordsAsync(Core::OptionalText reason)
{
    QPointer<ComparisonViewModel> self(this);
    const SavedComparison comparison = Comparison.Get();
    QList<Sql::SqlTarget> targets;
    targets << comparison.Source << comparison.Target;
    const EnsuredPasswords ensured = co_await services_.EnsurePasswordsAsync(std::move(targets), std::move(reason));
    if (!self)
        throw Core::OperationCanceled();
    if (ensured.StoreMessage)
        storeMessage_ = ensured.StoreMessage;
    co_return ensured.Known;
}

void ComparisonViewModel::Report(const std::optional<SynchronizationContext>& context, const QString& text)
{
    if (context)
        context->Post([text](ComparisonViewModel& vm) { vm.Progress.Set(text); });
    else
        Progress.Set(text);
}

// ---- showing a result ----------------------------------------------------------------

void ComparisonViewModel::Show(const SchemaComparison& comparison)
{
    Show(comparison, nullptr);
}

void ComparisonViewModel::Show(const SchemaComparison& comparison, const PreparedRows& prepared)
{
    const bool usePrepared = prepared && prepared->size() == comparison.Objects.size();
    const ObjectResultViewModel* selected = SelectedObject.Get();
    const std::optional<QString> selectedKey = selected ? std::optional<QString>(selected->Key()) : std::nullopt;

    // The old rows and groups go in a turn of the event loop of their own, once whoever
    // still holds one (a view, a tool that asked for a compare) has finished with it,
    // and then on the thread pool, so that deleting tens of thousands of rows holds up
    // neither the new result nor the UI.
    retiredRows_ += rows_;
    retiredGroups_ += Groups.Get();
    for (ObjectGroupViewModel* group : Groups.Get())
        disconnect(group, nullptr, this, nullptr);
    if (!rows_.isEmpty() || !Groups.Get().isEmpty())
        QMetaObject::invokeMethod(this, &ComparisonViewModel::DeleteRetired, Qt::QueuedConnection);

    QList<ObjectResultViewModel*> rows;
    rows.reserve(comparison.Objects.size());
    QMap<int, QList<ObjectResultViewModel*>> byKind;
    int ticked = 0;
    for (qsizetype i = 0; i < comparison.Objects.size(); ++i) {
        const ComparedObject& object = comparison.Objects[i];
        auto* row = usePrepared ? std::exchange((*prepared)[i], nullptr) : NewRow(object);
        // The object on show stays on show: its lines need not be made again.
        if (selected && object.Kind == selected->Object.Kind && object.Name.size() == selected->Object.Name.size()
            && row->Key() == *selectedKey)
            row->KeepLinesOf(*selected);
        if (row->CanDeploy()) {
            const bool tick = FirstTick(*row, tickMemory_);
            row->IsChecked.Set(tick);
            if (tick)
                ++ticked;
            byKind[int(object.Kind)].append(row);
        }
        rows.append(row);
    }
    rows_ = std::move(rows);
    tickedDeployable_ = ticked;

    // Listening starts with the groups, after the first ticks are set, so those are
    // not remembered; rows that are the same on both sides are never in a group and
    // never deployed.
    QList<ObjectGroupViewModel*> groups;
    for (auto kind = byKind.cbegin(); kind != byKind.cend(); ++kind) {
        auto* group = new ObjectGroupViewModel(Plural(SchemaObjectKind(kind.key())), kind.value());
        group->SetTickRows([this](const QList<ObjectResultViewModel*>& visible, bool value) {
            QList<std::pair<ObjectResultViewModel*, bool>> ticks;
            ticks.reserve(visible.size());
            for (ObjectResultViewModel* row : visible)
                ticks.append({row, value});
            SetTicks(ticks);
        });
        connect(group, &ObjectGroupViewModel::RowTicked, this, &ComparisonViewModel::OnRowTicked);
        groups.append(group);
    }
    Groups.Set(groups);
    HasObjects.Set(!groups.isEmpty());
    Rebuild(selectedKey);

    const qint64 differing = qint64(comparison.Different()) + comparison.OnlyInSource() + comparison.OnlyInTarget();
    if (differing != 0)
        Summary.Set(SchemaReport::Summary(comparison) + QStringLiteral(" Tick the objects to deploy."));
    else
        Summary.Set(QStringLiteral("The structure is the same: ") + Core::CountText(comparison.Same(), u"object", u"objects")
                    + QStringLiteral(" compared."));
    RaiseCanWrite();
}

void ComparisonViewModel::DeleteRetired()
{
    if (!retiredGroups_.isEmpty() || !retiredRows_.isEmpty())
        FreeOnPool(std::exchange(retiredGroups_, {}), std::exchange(retiredRows_, {}), std::nullopt, std::nullopt);
}

void ComparisonViewModel::Rebuild(const std::optional<QString>& selectedKey)
{
    const QString filter = Filter.Get().trimmed();
    const QString folded = Core::OrdinalIgnoreCase::Key(filter);
    QList<ViewModelBase*> entries;
    for (ObjectGroupViewModel* group : Groups.Get()) {
        QList<ObjectResultViewModel*> visible;
        if (filter.isEmpty()) {
            visible = group->Rows();
        } else {
            for (ObjectResultViewModel* row : group->Rows())
                if (row->FoldedName().contains(folded))
                    visible.append(row);
        }
        group->ShowOnly(visible);
        if (!visible.isEmpty()) {
            entries.append(group);
            for (ObjectResultViewModel* row : visible)
                entries.append(row);
        }
    }
    Entries.Set(entries);

    ViewModelBase* selected = nullptr;
    if (selectedKey) {
        for (ViewModelBase* entry : entries) {
            auto* row = qobject_cast<ObjectResultViewModel*>(entry);
            if (row && row->Key() == *selectedKey) {
                selected = row;
                break;
            }
        }
    }
    if (!selected) {
        for (ViewModelBase* entry : entries) {
            if (qobject_cast<ObjectResultViewModel*>(entry)) {
                selected = entry;
                break;
            }
        }
    }
    SelectedEntry.Set(selected);
}

// ---- ticks ---------------------------------------------------------------------------

void ComparisonViewModel::OnRowTicked(ObjectResultViewModel* row)
{
    const bool ticked = row->IsChecked.Get();
    tickMemory_.insert(Core::OrdinalIgnoreCase::Key(row->Key()), ticked);
    if (row->CanDeploy())
        tickedDeployable_ += ticked ? 1 : -1;
    if (bulkTicks_ == 0)
        AnnounceTicks();
}

void ComparisonViewModel::AnnounceTicks()
{
    RaiseCanWrite();
    for (ObjectGroupViewModel* group : Groups.Get())
        group->AllTicked.Raise();
}

void ComparisonViewModel::SetTicks(const QList<std::pair<ObjectResultViewModel*, bool>>& ticks)
{
    ++bulkTicks_;
    try {
        for (const auto& [row, value] : ticks)
            row->IsChecked.Set(value);
    } catch (...) {
        --bulkTicks_;
        throw;
    }
    --bulkTicks_;
    if (bulkTicks_ == 0)
        AnnounceTicks();
}

ComparisonViewModel::TickSnapshot ComparisonViewModel::SaveTicks() const
{
    TickSnapshot saved;
    saved.Memory = tickMemory_;
    saved.Rows.reserve(rows_.size());
    for (const ObjectResultViewModel* row : rows_)
        if (row->CanDeploy())
            saved.Rows.insert(Core::OrdinalIgnoreCase::Key(row->Key()), row->IsChecked.Get());
    return saved;
}

void ComparisonViewModel::RestoreTicks(const TickSnapshot& saved)
{
    QList<std::pair<ObjectResultViewModel*, bool>> ticks;
    ticks.reserve(rows_.size());
    for (ObjectResultViewModel* row : rows_) {
        if (!row->CanDeploy())
            continue;
        // A row that was on show gets its tick back; any other the tick Show gives it.
        const auto shown = saved.Rows.constFind(Core::OrdinalIgnoreCase::Key(row->Key()));
        ticks.append({row, shown != saved.Rows.constEnd() ? *shown : FirstTick(*row, saved.Memory)});
    }
    SetTicks(ticks);
    // Setting the ticks remembered each of them; what is remembered is the user's alone.
    tickMemory_ = saved.Memory;
}

QList<DeployObject> ComparisonViewModel::Ticked() const
{
    QList<DeployObject> ticked;
    for (const ObjectResultViewModel* row : rows_)
        if (row->CanDeploy() && row->IsChecked.Get())
            ticked.append(DeployObject{row->Object.Kind, row->Object.Name});
    return ticked;
}

std::optional<bool> ComparisonViewModel::TickState(const QList<ObjectResultViewModel*>& rows)
{
    qsizetype ticked = 0;
    for (const ObjectResultViewModel* row : rows)
        if (row->IsChecked.Get())
            ++ticked;
    if (ticked == 0)
        return false;
    if (ticked == rows.size())
        return true;
    return std::nullopt;
}

// ---- one step -------------------------------------------------------------------------

QCoro::Task<bool> ComparisonViewModel::RunAsync(std::function<QCoro::Task<>()> step, QString text)
{
    QPointer<ComparisonViewModel> self(this);
    IsBusy.Set(true);
    Error.Set(std::nullopt);
    Message.Set(std::nullopt);
    Progress.Set(text);
    bool completed = false;
    bool cancelled = false;
    std::exception_ptr failure;
    try {
        co_await step();
        completed = true;
    } catch (const Core::OperationCanceled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (cancelled)
        Message.Set(QStringLiteral("Cancelled. Nothing was changed."));
    else if (failure)
        Error.Set(Short(failure));
    IsBusy.Set(false);
    Progress.Set(std::nullopt);
    co_return completed;
}

// ---- options and the kept script --------------------------------------------------------

QCoro::Task<> ComparisonViewModel::ChooseOptionsAsync()
{
    QPointer<ComparisonViewModel> self(this);
    const SavedComparison comparison = Comparison.Get();
    OptionsViewModel options(QStringLiteral("Options for ") + comparison.Name(), comparison.Options);
    co_await services_.Windows.ShowOptionsAsync(&options);
    if (!self || !options.Confirmed)
        co_return;
    const OptionMap changed = options.Changed();
    bool differs = changed.size() != comparison.Options.size();
    for (const auto& [key, value] : changed)
        differs = differs || comparison.Options.Value(key) != std::optional<bool>(value);
    if (!differs)
        co_return;

    SavedComparison copy = comparison;
    copy.Options = changed;
    try {
        services_.Store.Save(copy);
    } catch (const Core::IOException&) {
        Error.Set(QStringLiteral("Could not save the options: ") + Short(std::current_exception()));
        co_return;
    }
    Comparison.Set(copy);
    co_await CompareCommand()->ExecuteAsync();
}

QCoro::Task<> ComparisonViewModel::OpenScriptAsync()
{
    if (const Core::OptionalText path = ScriptPath.Get())
        co_await services_.Windows.OpenFileAsync(*path);
}

// ---- texts ---------------------------------------------------------------------------------

Core::OptionalText ComparisonViewModel::ScopeText(const SavedComparison& comparison)
{
    QStringList sentences;
    if (const qsizetype n = comparison.Options.size(); n > 0)
        sentences.append(Core::CountText(n, u"option", u"options") + QStringLiteral(" changed from the defaults."));
    if (!comparison.Include.isEmpty())
        sentences.append(QStringLiteral("Only objects like ") + comparison.Include.List().join(QStringLiteral(", "))
                         + QStringLiteral("."));
    if (!comparison.Exclude.isEmpty())
        sentences.append(QStringLiteral("Leaving out ") + comparison.Exclude.List().join(QStringLiteral(", "))
                         + QStringLiteral("."));
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(QLatin1Char(' '));
}

QString ComparisonViewModel::Plural(SchemaObjectKind kind)
{
    return ToString(kind) + QLatin1Char('s');
}

QString ComparisonViewModel::ScriptNote(const DeployPlan& plan)
{
    // Without steps but with warnings, the ticked objects differ and were left out.
    if (plan.Steps.isEmpty() && !plan.Warnings.List().isEmpty())
        return QStringLiteral("The ticked objects are left out of the deploy, so this script changes nothing.")
            + LeftOutText(plan.Warnings.List());
    if (plan.Steps.isEmpty())
        return QStringLiteral("The target already matches the source for the ticked objects, so this script changes "
                              "nothing.");
    return QStringLiteral("Running it changes ") + Changes(plan.Objects, int(plan.Steps.size()))
        + QStringLiteral(" in the target. Nothing has changed yet.") + WarningsText(plan.Warnings.List());
}

QString ComparisonViewModel::Changes(int objects, int steps)
{
    return Core::CountText(objects, u"object", u"objects") + QStringLiteral(" in ") + Core::CountText(steps, u"step", u"steps");
}

QString ComparisonViewModel::WarningsText(const QList<QString>& warnings)
{
    if (warnings.isEmpty())
        return QString();
    if (warnings.size() == 1)
        return QStringLiteral(" Read the warning at its top first.");
    return QStringLiteral(" Read the ") + Core::CountText(warnings.size()) + QStringLiteral(" warnings at its top first.");
}

QString ComparisonViewModel::LeftOutText(const QList<QString>& warnings)
{
    if (warnings.size() == 1)
        return QStringLiteral(" The warning at its top says why.");
    return QStringLiteral(" The ") + Core::CountText(warnings.size()) + QStringLiteral(" warnings at its top say why.");
}

QString ComparisonViewModel::SafeName(const QString& text)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString safe = text;
    for (QChar& c : safe)
        if (c == QChar(u'\0') || forbidden.contains(c))
            c = QLatin1Char('_');
    return safe;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
