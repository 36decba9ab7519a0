#include "workspace/ViewModels/MainViewModel.h"

#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/ObjectResultViewModel.h"
#include "workspace/ViewModels/SchemaCompareActions.h"

#include "assistant/ui/AssistantViewModel.h"
#include "core/Exception.h"
#include "core/Identity/SecureStoreUnavailableException.h"
#include "desktop/Dialogs/DialogService.h"
#include "desktop/Errors/ErrorText.h"
#include "desktop/Settings/SettingsStore.h"
#include "desktop/ViewModels/AccountViewModel.h"
#include "schema_compare/SchemaCompareProject.h"
#include "sql/SqlService.h"

#include <QFileInfo>
#include <algorithm>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

namespace {

using Core::OptionalText;
using Sql::SqlSignIn;
using Sql::SqlTarget;
using Tarnwick::Desktop::Errors::ErrorText::Short;

bool SignsInWithLogin(const SqlTarget& target)
{
    return target.SignIn == SqlSignIn::SqlLogin;
}

bool EndsWithIgnoringCase(QStringView text, QStringView end)
{
    return text.size() >= end.size() && Core::OrdinalIgnoreCase::Equals(text.right(end.size()), end);
}

// The servers whose certificate the comparison leaves unchecked, source first, each once.
QStringList TrustedServers(const SavedComparison& comparison)
{
    QStringList servers;
    for (const SqlTarget* side : {&comparison.Source, &comparison.Target}) {
        const QString server = side->Server.trimmed();
        const bool listed = std::any_of(servers.cbegin(), servers.cend(), [&](const QString& other) {
            return Core::OrdinalIgnoreCase::Equals(other, server);
        });
        if (side->TrustServerCertificate && !listed)
            servers.append(server);
    }
    return servers;
}

} // namespace

MainViewModel::MainViewModel(SchemaCompareServices& services, QObject* parent)
    : ViewModelBase(parent)
    , IsSqlLogin(this, "IsSqlLogin",
                 [this] {
                     return selected_ && (SignsInWithLogin(selected_->Comparison.Source) ||
                                          SignsInWithLogin(selected_->Comparison.Target));
                 })
    , IsDeploying(this, "IsDeploying", [this] { return current_ && current_->IsDeploying(); })
    , IsLocked(this, "IsLocked", [this] { return locked_; })
    , services_(services)
{
    assistant_ = new Tarnwick::Desktop::ViewModels::AssistantViewModel(
        services_.Assistant, [this] { return AssistantContext(); }, {}, SchemaCompareActions::Create(*this), this);
    connect(&services_.Settings, &Tarnwick::Desktop::Settings::SettingsStore::Changed, this,
            [this] { (void)StartAsync(); });
    LoadComparisons();
    // A list the store could not read is not shown as an empty one without saying so,
    // and one it may not write says why its commands that would are off.
    if (const std::exception_ptr& failure = services_.Store.ReadFailure())
        Error.Set(QStringLiteral("Could not read the list of comparisons: ") + Short(failure));
    else if (services_.Store.HeldElsewhere())
        Error.Set(ComparisonStore::HeldElsewhereMessage +
                  QStringLiteral(" Close the other window and start again to change the list."));
    else if (const OptionalText& reason = services_.Store.NotWritable())
        Error.Set(*reason + QStringLiteral(" The list is shown as it was read and cannot be changed: make the folder "
                                           "writable and start again to change it."));
    else if (const OptionalText& copy = services_.Store.DamagedCopy())
        Error.Set(QStringLiteral("The list of comparisons was damaged, so it starts empty. The damaged file is kept as ") +
                  *copy + u'.');
}

MainViewModel::~MainViewModel()
{
    for (const QMetaObject::Connection& watch : watches_)
        disconnect(watch);
}

Tarnwick::Desktop::ViewModels::AccountViewModel& MainViewModel::Account() const noexcept
{
    return services_.Account;
}

// ---- selection and the comparison on show -------------------------------------------

void MainViewModel::SetSelected(ComparisonItemViewModel* selected)
{
    Select(selected, false);
}

void MainViewModel::Select(ComparisonItemViewModel* selected, bool evenWhenLocked)
{
    if (selected == selected_)
        return;
    if (locked_ && !evenWhenLocked) {
        // The list view asked for another entry; tell it which one stays.
        RaisePropertyChanged(QStringLiteral("Selected"));
        return;
    }
    Q_EMIT PropertyChanging(QStringLiteral("Selected"));
    Q_EMIT PropertyChanging(IsSqlLogin.Name());
    selected_ = selected;

    const bool same = selected && current_ && ComparisonStore::Same(current_->Comparison(), selected->Comparison);
    if (!same) {
        if (current_ && current_->IsBusy())
            current_->CompareCancelCommand()->Execute();
        if (!selected) {
            SetCurrent(nullptr);
        } else {
            auto* comparison = new ComparisonViewModel(services_, Latest(selected->Comparison), this);
            SetCurrent(comparison);
            comparison->CompareCommand()->Execute();
        }
    }

    Q_EMIT PropertyChanged(QStringLiteral("Selected"));
    IsSqlLogin.Raise();
    for (auto* command : {static_cast<Tarnwick::Desktop::ViewModels::CommandBase*>(removeCommand_),
                          static_cast<Tarnwick::Desktop::ViewModels::CommandBase*>(editComparisonCommand_),
                          static_cast<Tarnwick::Desktop::ViewModels::CommandBase*>(swapCommand_),
                          static_cast<Tarnwick::Desktop::ViewModels::CommandBase*>(saveProjectCommand_),
                          static_cast<Tarnwick::Desktop::ViewModels::CommandBase*>(forgetPasswordsCommand_)}) {
        if (command)
            command->RaiseCanExecuteChanged();
    }
}

void MainViewModel::SetCurrent(ComparisonViewModel* current)
{
    if (current == current_)
        return;
    Q_EMIT PropertyChanging(QStringLiteral("Current"));
    Q_EMIT PropertyChanging(IsDeploying.Name());
    ComparisonViewModel* old = current_;
    current_ = current;
    for (const QMetaObject::Connection& watch : watches_)
        disconnect(watch);
    watches_.clear();
    if (current_)
        Watch(current_);
    for (AsyncCommand* command : {showScriptCommand_, saveScriptCommand_, deployCommand_}) {
        if (command)
            command->RaiseCanExecuteChanged();
    }
    Q_EMIT PropertyChanged(QStringLiteral("Current"));
    IsDeploying.Raise();
    if (refreshCurrentCommand_)
        refreshCurrentCommand_->RaiseCanExecuteChanged();
    if (old)
        Retire(old);
    OnLockChanged();
}

void MainViewModel::Watch(ComparisonViewModel* current)
{
    const auto scriptCommandsChanged = [this] {
        for (AsyncCommand* command : {showScriptCommand_, saveScriptCommand_, deployCommand_}) {
            if (command)
                command->RaiseCanExecuteChanged();
        }
    };
    for (AsyncCommand* command :
         {current->ShowScriptCommand(), current->SaveScriptCommand(), current->DeployCommand()}) {
        watches_.append(connect(command, &AsyncCommand::CanExecuteChanged, this, scriptCommandsChanged));
        watches_.append(connect(command, &AsyncCommand::IsRunningChanged, this, [this] { OnLockChanged(); }));
    }
    watches_.append(connect(current, &ViewModelBase::PropertyChanged, this, [this](const QString& name) {
        if (name == u"IsDeploying") {
            IsDeploying.Raise();
            OnLockChanged();
        }
    }));
}

void MainViewModel::OnLockChanged()
{
    const bool locked = current_ && (current_->IsDeploying() || current_->ShowScriptCommand()->IsRunning() ||
                                     current_->SaveScriptCommand()->IsRunning() ||
                                     current_->DeployCommand()->IsRunning());
    if (locked != locked_) {
        Q_EMIT PropertyChanging(IsLocked.Name());
        locked_ = locked;
        IsLocked.Raise();
    }
    for (AsyncCommand* command :
         {newComparisonCommand_, editComparisonCommand_, openProjectCommand_, removeCommand_}) {
        if (command)
            command->RaiseCanExecuteChanged();
    }
    if (swapCommand_)
        swapCommand_->RaiseCanExecuteChanged();
}

void MainViewModel::Retire(ComparisonViewModel* old)
{
    // A compare still running was cancelled; the view model ends it on its own and goes
    // once none of its commands runs, so no running step outlives its object.
    const QList<AsyncCommand*> commands{old->CompareCommand(), old->ShowScriptCommand(), old->SaveScriptCommand(),
                                        old->DeployCommand(), old->ChooseOptionsCommand()};
    const auto idle = [commands] {
        return std::none_of(commands.cbegin(), commands.cend(), [](const AsyncCommand* c) { return c->IsRunning(); });
    };
    if (idle()) {
        old->deleteLater();
        return;
    }
    QPointer<ComparisonViewModel> kept(old);
    for (AsyncCommand* command : commands) {
        connect(command, &AsyncCommand::IsRunningChanged, old, [kept, idle](bool running) {
            if (!running && kept && idle())
                kept->deleteLater();
        });
    }
}

bool MainViewModel::CanChange() const
{
    return !locked_ && !(current_ && current_->IsDeploying()) && services_.Store.CanWrite();
}

bool MainViewModel::CanChangeSelected() const
{
    return selected_ && CanChange();
}

bool MainViewModel::CanRun(const AsyncCommand* command)
{
    return command->CanExecute();
}

// ---- the list --------------------------------------------------------------------

SavedComparison MainViewModel::Latest(const SavedComparison& comparison) const
{
    for (const SavedComparison& stored : services_.Store.Comparisons()) {
        if (ComparisonStore::Same(stored, comparison))
            return stored;
    }
    return comparison;
}

void MainViewModel::LoadComparisons()
{
    const std::optional<SavedComparison> remembered =
        selected_ ? std::optional<SavedComparison>(selected_->Comparison) : std::nullopt;
    const QList<ComparisonItemViewModel*> old = comparisons_.Items();
    QList<ComparisonItemViewModel*> items;
    for (const SavedComparison& comparison : services_.Store.Comparisons())
        items.append(new ComparisonItemViewModel(comparison, this));
    comparisons_.ResetTo(items);
    IsEmpty.Set(items.isEmpty());

    ComparisonItemViewModel* reselected = nullptr;
    if (remembered) {
        for (ComparisonItemViewModel* item : items) {
            if (ComparisonStore::Same(item->Comparison, *remembered)) {
                reselected = item;
                break;
            }
        }
    }
    // The kept comparison stays on show: the selection rule sees the same pair.
    if (reselected) {
        Q_EMIT PropertyChanging(QStringLiteral("Selected"));
        selected_ = reselected;
        Q_EMIT PropertyChanged(QStringLiteral("Selected"));
        IsSqlLogin.Raise();
    } else {
        // The entry is gone from the list: no selection may point at it.
        Select(nullptr, true);
    }
    for (ComparisonItemViewModel* item : old)
        item->deleteLater();
}

void MainViewModel::Show(const SavedComparison& comparison)
{
    LoadComparisons();
    for (ComparisonItemViewModel* item : comparisons_) {
        if (ComparisonStore::Same(item->Comparison, comparison)) {
            SetSelected(item);
            return;
        }
    }
    SetSelected(nullptr);
}

bool MainViewModel::TryStore(const std::function<void()>& write)
{
    try {
        write();
        return true;
    } catch (const Core::IOException&) {
        Error.Set(QStringLiteral("Could not save the list of comparisons: ") + Short(std::current_exception()));
        return false;
    }
}

void MainViewModel::ShowSaved(const SavedComparison& saved)
{
    Error.Set(std::nullopt);
    Message.Set(std::nullopt);
    SetSelected(nullptr);
    Show(saved);
}

// ---- commands --------------------------------------------------------------------

Tarnwick::Desktop::ViewModels::Command* MainViewModel::ToggleAssistantCommand()
{
    if (!toggleAssistantCommand_)
        toggleAssistantCommand_ = new Command([this] { ShowAssistant.Set(!ShowAssistant()); }, {}, this);
    return toggleAssistantCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::NewComparisonCommand()
{
    if (!newComparisonCommand_)
        newComparisonCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return NewComparisonAsync(); }),
                                                 [this] { return CanChange(); }, this);
    return newComparisonCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::EditComparisonCommand()
{
    if (!editComparisonCommand_)
        editComparisonCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return EditComparisonAsync(); }),
                                                  [this] { return CanChangeSelected(); }, this);
    return editComparisonCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::OpenProjectCommand()
{
    if (!openProjectCommand_)
        openProjectCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return OpenProjectAsync(std::move(token)); }),
            [this] { return CanChange(); }, this);
    return openProjectCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::SaveProjectCommand()
{
    if (!saveProjectCommand_)
        saveProjectCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return SaveProjectAsync(std::move(token)); }),
            [this] { return selected_ != nullptr; }, this);
    return saveProjectCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::RemoveCommand()
{
    if (!removeCommand_)
        removeCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return RemoveAsync(); }),
                                          [this] { return CanChangeSelected(); }, this);
    return removeCommand_;
}

Tarnwick::Desktop::ViewModels::Command* MainViewModel::SwapCommand()
{
    if (!swapCommand_)
        swapCommand_ = new Command([this] { Swap(); }, [this] { return CanChangeSelected(); }, this);
    return swapCommand_;
}

Tarnwick::Desktop::ViewModels::Command* MainViewModel::ForgetPasswordsCommand()
{
    if (!forgetPasswordsCommand_)
        forgetPasswordsCommand_ = new Command([this] { ForgetPasswords(); }, [this] { return IsSqlLogin(); }, this);
    return forgetPasswordsCommand_;
}

MainViewModel::AsyncCommand* MainViewModel::Forward(AsyncCommand*& slot, CurrentCommand command)
{
    if (!slot)
        slot = new AsyncCommand(AsyncCommand::PlainWork([this, command] { return RunCurrentAsync(command); }),
                                [this, command] { return current_ && CanRun((current_->*command)()); }, this);
    return slot;
}

MainViewModel::AsyncCommand* MainViewModel::ShowScriptCommand()
{
    return Forward(showScriptCommand_, &ComparisonViewModel::ShowScriptCommand);
}

MainViewModel::AsyncCommand* MainViewModel::SaveScriptCommand()
{
    return Forward(saveScriptCommand_, &ComparisonViewModel::SaveScriptCommand);
}

MainViewModel::AsyncCommand* MainViewModel::DeployCommand()
{
    return Forward(deployCommand_, &ComparisonViewModel::DeployCommand);
}

MainViewModel::AsyncCommand* MainViewModel::RefreshCurrentCommand()
{
    if (!refreshCurrentCommand_)
        refreshCurrentCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return RefreshCurrentAsync(); }),
                                                  [this] { return current_ != nullptr; }, this);
    return refreshCurrentCommand_;
}

// ---- what the commands run -------------------------------------------------------

QCoro::Task<> MainViewModel::NewComparisonAsync()
{
    QPointer<MainViewModel> self(this);
    QPointer<ComparisonSettingsViewModel> settings(
        new ComparisonSettingsViewModel(services_, std::nullopt, std::nullopt, this));
    co_await services_.Windows.ShowComparisonSettingsAsync(settings);
    if (!self || !settings)
        co_return;
    // The settings window's save wrote it: a failure kept the window open with the picks.
    std::optional<SavedComparison> result = settings->Stored ? settings->Result : std::nullopt;
    settings->deleteLater();
    if (result)
        ShowSaved(*result);
}

QCoro::Task<> MainViewModel::EditComparisonAsync()
{
    if (!selected_)
        co_return;
    QPointer<MainViewModel> self(this);
    const SavedComparison edited = Latest(selected_->Comparison);
    const std::optional<SchemaPair> pair = current_ ? current_->Pair() : std::nullopt;
    QPointer<ComparisonSettingsViewModel> settings(new ComparisonSettingsViewModel(services_, edited, pair, this));
    co_await services_.Windows.ShowComparisonSettingsAsync(settings);
    if (!self || !settings)
        co_return;
    std::optional<SavedComparison> result = settings->Stored ? settings->Result : std::nullopt;
    settings->deleteLater();
    if (result)
        ShowSaved(*result);
}

QCoro::Task<> MainViewModel::OpenProjectAsync(Core::CancellationToken token)
{
    QPointer<MainViewModel> self(this);
    const OptionalText path = co_await services_.Windows.PickProjectAsync();
    if (!self || !path)
        co_return;
    std::optional<SchemaCompareProject> project;
    try {
        project = co_await SchemaCompareProject::LoadAsync(*path, token);
    } catch (const SchemaCompareProjectException& failure) {
        if (self)
            self->Error.Set(failure.Message());
        co_return;
    } catch (const Core::IOException& failure) {
        if (self)
            self->Error.Set(failure.Message());
        co_return;
    }
    if (!self)
        co_return;
    const SavedComparison comparison = SavedComparison::FromProject(*project);
    // A project file goes from hand to hand: it does not decide alone that a server's
    // certificate goes unchecked, which would let a machine answering in the server's
    // place read the sign-in, a saved password included. Only the user's yes does.
    for (const QString& server : TrustedServers(comparison)) {
        const bool trust = co_await services_.Dialogs.ConfirmAsync(
            QStringLiteral("Trust the certificate of ") + server + u'?',
            QFileInfo(*path).fileName() + QStringLiteral(" asks to connect to ") + server +
                QStringLiteral(" without checking its certificate. Without the check, a machine that answers in the "
                               "server's place can read the sign-in, a saved password included, and every script. "
                               "Trust it only for a server on your own network."));
        if (!self || !trust)
            co_return;
    }
    Error.Set(std::nullopt);
    Message.Set(std::nullopt);
    if (!TryStore([&] { services_.Store.Save(comparison); }))
        co_return;
    // The entry on show is compared afresh, with the project's options.
    if (selected_ && ComparisonStore::Same(selected_->Comparison, comparison))
        SetSelected(nullptr);
    Show(comparison);
}

QString MainViewModel::ProjectName(const SavedComparison& comparison)
{
    return ComparisonViewModel::SafeName(comparison.Source.Database + QStringLiteral("-to-") +
                                         comparison.Target.Database) +
           QStringLiteral(".schemacompare.json");
}

QCoro::Task<> MainViewModel::SaveProjectAsync(Core::CancellationToken token)
{
    if (!selected_)
        co_return;
    QPointer<MainViewModel> self(this);
    const SavedComparison comparison = Latest(selected_->Comparison);
    const OptionalText chosen = co_await services_.Windows.PickSaveProjectAsync(ProjectName(comparison));
    if (!self || !chosen)
        co_return;
    const QString file = SchemaCompareProject::WithSuffix(*chosen);
    // A path that had the ending was confirmed by the save picker; one that gained it
    // names a file the picker never asked about.
    if (file != *chosen && QFileInfo::exists(file)) {
        const bool replace = co_await services_.Dialogs.ConfirmAsync(
            QStringLiteral("Replace ") + QFileInfo(file).fileName() + u'?',
            QStringLiteral("A project file with that name is already there. Replacing it loses what it held."));
        if (!self || !replace)
            co_return;
    }
    try {
        const QString written = co_await SchemaCompareProject::SaveAsync(file, comparison.Source, comparison.Target,
                                                                         comparison.CompareOptions(), token);
        if (!self)
            co_return;
        Error.Set(std::nullopt);
        Message.Set(QStringLiteral("Saved the comparison to ") + written + u'.');
    } catch (const SchemaCompareProjectException& failure) {
        if (self)
            self->Error.Set(failure.Message());
    } catch (const Core::IOException& failure) {
        if (self)
            self->Error.Set(failure.Message());
    }
}

QCoro::Task<> MainViewModel::RemoveAsync()
{
    if (!selected_)
        co_return;
    QPointer<MainViewModel> self(this);
    const SavedComparison comparison = selected_->Comparison;
    const bool remove = co_await services_.Dialogs.ConfirmAsync(
        QStringLiteral("Remove ") + comparison.Name() + QStringLiteral(" from the list?"),
        QStringLiteral("Both databases stay as they are; only Tarnwick Quillfen's list changes."));
    if (!self || !remove)
        co_return;
    if (TryStore([&] { services_.Store.Remove(comparison); }))
        LoadComparisons();
}

void MainViewModel::Swap()
{
    if (!selected_)
        return;
    const SavedComparison taken = Latest(selected_->Comparison);
    SavedComparison reversed = taken;
    std::swap(reversed.Source, reversed.Target);
    for (const SavedComparison& stored : services_.Store.Comparisons()) {
        if (ComparisonStore::Same(stored, reversed)) {
            Message.Set(stored.Name() + QStringLiteral(" is already in the list, so it is shown, and ") + taken.Name() +
                        QStringLiteral(" stays."));
            Show(stored);
            return;
        }
    }
    // One write: a failure leaves the list with the entry as it was.
    if (TryStore([&] { services_.Store.Replace(taken, reversed); }))
        Show(reversed);
}

void MainViewModel::ForgetPasswords()
{
    if (!selected_)
        return;
    const SavedComparison comparison = selected_->Comparison;
    for (const SqlTarget* side : {&comparison.Source, &comparison.Target}) {
        if (!SignsInWithLogin(*side) || Core::IsNullOrWhiteSpace(side->UserName))
            continue;
        try {
            services_.Passwords.Forget(side->Server, *side->UserName);
        } catch (const Core::Identity::SecureStoreUnavailableException&) {
            // Memory is cleared, but the saved copy is still there: say so.
            Error.Set(QStringLiteral("Could not forget the saved password for ") + side->UserName->trimmed() +
                      QStringLiteral(" on ") + side->Server.trimmed() +
                      QStringLiteral(": the system's secure store cannot be reached."));
        }
    }
}

QCoro::Task<> MainViewModel::RunCurrentAsync(CurrentCommand command)
{
    if (!current_)
        co_return;
    QPointer<ComparisonViewModel> current(current_);
    co_await (current->*command)()->ExecuteAsync();
}

QCoro::Task<> MainViewModel::RefreshCurrentAsync()
{
    if (!current_ || current_->IsBusy())
        co_return;
    co_await current_->CompareCommand()->ExecuteAsync();
}

QCoro::Task<> MainViewModel::StartAsync()
{
    QPointer<MainViewModel> self(this);
    try {
        co_await services_.Account.RefreshAsync();
    } catch (...) {
        if (self)
            services_.Account.Error.Set(Short(std::current_exception()));
    }
}

Assistant::AssistantContext MainViewModel::AssistantContext() const
{
    Assistant::AssistantContext context;
    context.Tool = QStringLiteral("Tarnwick Quillfen");
    context.SignedInAs = services_.Account.UserName();
    if (!current_)
        return context;
    const SavedComparison& comparison = current_->Comparison();
    context.Platform = EndsWithIgnoringCase(comparison.Source.Server, Sql::SqlService::AzureSqlServerSuffix)
                           ? QStringLiteral("Azure SQL")
                           : QStringLiteral("SQL Server");
    context.Dialect = QStringLiteral("T-SQL");
    context.Server = comparison.Source.Server;
    context.Database = comparison.Source.Database;
    context.Target = QStringLiteral("database ") + comparison.Target.Database + QStringLiteral(" on ") +
                     comparison.Target.Server + QStringLiteral(", which a deploy changes to match the source");
    if (const auto* row = qobject_cast<const ObjectResultViewModel*>(current_->SelectedEntry()))
        context.Selection = row->Name() + QStringLiteral(" (") + row->KindText() + QStringLiteral("), ") +
                            row->StateText();
    context.Objects = SchemaCompareActions::PickedObjects(*current_);
    context.Differences = SchemaCompareActions::DifferenceLines(*current_);
    return context;
}

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
