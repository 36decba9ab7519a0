#pragma once

#include "workspace/SavedComparison.h"
#include "workspace/SchemaCompareServices.h"

#include "assistant/AssistantContext.h"
#include "core/Cancellation.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ObservableList.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::ViewModels {
class AccountViewModel;
class AssistantViewModel;
} // namespace Tarnwick::Desktop::ViewModels

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

class ComparisonItemViewModel;
class ComparisonViewModel;

// The main window's view model: the saved comparisons, the one on show, the assistant
// pane, and the commands of the File, Comparison and View menus. Selecting an entry
// compares it afresh; the list follows the comparison store. UI thread only.
//
// While the comparison on show deploys, or runs its script or save command (their
// windows included), the list is locked: the selection stays, and new, edit, open,
// remove and swap cannot run, so nothing that runs is left unwatched. They cannot run
// either while the store may not write the list (it could not be read, another window
// holds it, or its folder takes no files); the error line says so from the start.
class MainViewModel final : public Tarnwick::Desktop::ViewModels::ViewModelBase {
    Q_OBJECT

public:
    using AsyncCommand = Tarnwick::Desktop::ViewModels::AsyncCommand;
    using Command = Tarnwick::Desktop::ViewModels::Command;
    template <typename T>
    using Observable = Tarnwick::Desktop::ViewModels::Observable<T>;
    template <typename T>
    using Computed = Tarnwick::Desktop::ViewModels::Computed<T>;

    // The services must outlive the view model. Loads the list; selects nothing.
    explicit MainViewModel(SchemaCompareServices& services, QObject* parent = nullptr);
    ~MainViewModel() override;

    SchemaCompareServices& Services() const noexcept { return services_; }
    Tarnwick::Desktop::ViewModels::AccountViewModel& Account() const noexcept;
    Tarnwick::Desktop::ViewModels::AssistantViewModel* Assistant() const noexcept { return assistant_; }

    Tarnwick::Desktop::ViewModels::ObservableList<ComparisonItemViewModel*>& Comparisons() noexcept
    {
        return comparisons_;
    }

    // The entry selected in the list; setting it runs the selection rule. While the
    // list is locked a different entry is refused and the kept one announced again.
    ComparisonItemViewModel* Selected() const noexcept { return selected_; }
    void SetSelected(ComparisonItemViewModel* selected);
    ComparisonViewModel* Current() const noexcept { return current_; }

    // The selected comparison signs in with a SQL login on either side.
    Computed<bool> IsSqlLogin;
    Computed<bool> IsDeploying;
    // The comparison on show deploys or runs its script or save command.
    Computed<bool> IsLocked;
    Observable<bool> IsEmpty{this, "IsEmpty", false};
    Observable<Core::OptionalText> Error{this, "Error"};
    Observable<Core::OptionalText> Message{this, "Message"};
    Observable<bool> ShowAssistant{this, "ShowAssistant", false};

    Command* ToggleAssistantCommand();
    AsyncCommand* NewComparisonCommand();
    AsyncCommand* EditComparisonCommand();
    AsyncCommand* OpenProjectCommand();
    AsyncCommand* SaveProjectCommand();
    AsyncCommand* RemoveCommand();
    Command* SwapCommand();
    Command* ForgetPasswordsCommand();
    AsyncCommand* ShowScriptCommand();
    AsyncCommand* SaveScriptCommand();
    AsyncCommand* DeployCommand();
    AsyncCommand* RefreshCurrentCommand();

    // What the user is looking at, built afresh for every assistant request.
    Assistant::AssistantContext AssistantContext() const;
    // Refreshes the account; its failure goes to the account's error line.
    QCoro::Task<> StartAsync();
    // Refills the list from the store, keeping the selection when its comparison stays.
    void LoadComparisons();

    // The suggested file name of a saved project: "<source>-to-<target>.schemacompare.json",
    // with what no file name may hold made "_".
    static QString ProjectName(const SavedComparison& comparison);

private:
    void Select(ComparisonItemViewModel* selected, bool evenWhenLocked);
    void SetCurrent(ComparisonViewModel* current);
    void Watch(ComparisonViewModel* current);
    // Deletes a comparison no longer on show once none of its commands runs.
    void Retire(ComparisonViewModel* old);
    void OnLockChanged();
    bool CanChange() const;
    bool CanChangeSelected() const;
    static bool CanRun(const AsyncCommand* command);

    SavedComparison Latest(const SavedComparison& comparison) const;
    void Show(const SavedComparison& comparison);
    bool TryStore(const std::function<void()>& write);
    // After the settings window saved a comparison: selects it and compares it afresh.
    void ShowSaved(const SavedComparison& saved);

    QCoro::Task<> NewComparisonAsync();
    QCoro::Task<> EditComparisonAsync();
    QCoro::Task<> OpenProjectAsync(Core::CancellationToken token);
    QCoro::Task<> SaveProjectAsync(Core::CancellationToken token);
    QCoro::Task<> RemoveAsync();
    void Swap();
    void ForgetPasswords();
    // One of the comparison's own commands, which the main window's menu runs through here.
    using CurrentCommand = AsyncCommand* (ComparisonViewModel::*)();
    // A command that runs the comparison's command of that name, when it can run now.
    AsyncCommand* Forward(AsyncCommand*& slot, CurrentCommand command);
    QCoro::Task<> RunCurrentAsync(CurrentCommand command);
    QCoro::Task<> RefreshCurrentAsync();

    SchemaCompareServices& services_;
    Tarnwick::Desktop::ViewModels::AssistantViewModel* assistant_ = nullptr;
    Tarnwick::Desktop::ViewModels::ObservableList<ComparisonItemViewModel*> comparisons_;
    ComparisonItemViewModel* selected_ = nullptr;
    ComparisonViewModel* current_ = nullptr;
    QList<QMetaObject::Connection> watches_;
    bool locked_ = false;

    Command* toggleAssistantCommand_ = nullptr;
    AsyncCommand* newComparisonCommand_ = nullptr;
    AsyncCommand* editComparisonCommand_ = nullptr;
    AsyncCommand* openProjectCommand_ = nullptr;
    AsyncCommand* saveProjectCommand_ = nullptr;
    AsyncCommand* removeCommand_ = nullptr;
    Command* swapCommand_ = nullptr;
    Command* forgetPasswordsCommand_ = nullptr;
    AsyncCommand* showScriptCommand_ = nullptr;
    AsyncCommand* saveScriptCommand_ = nullptr;
    AsyncCommand* deployCommand_ = nullptr;
    AsyncCommand* refreshCurrentCommand_ = nullptr;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
