#pragma once

#include "core/AsyncGate.h"
#include "core/Cancellation.h"
#include "core/Identity/ISignInService.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"

#include <atomic>
#include <memory>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwick::Desktop::ViewModels {

// The signed-in cloud account as the user sees it, and the one place the rest of the
// application gets the account's token credential from. One gate serializes getting
// the credential, the interactive sign-in and the sign-out, so at most one credential
// is made at a time and a sign-in never races a credential request.
class AccountViewModel final : public ViewModelBase {
    Q_OBJECT

public:
    AccountViewModel(std::shared_ptr<Core::Identity::ISignInService> signIn, Settings::SettingsStore* settings, QObject* parent = nullptr);
    ~AccountViewModel() override;

    Observable<bool> IsSignedIn{this, "IsSignedIn", false};
    Observable<bool> IsBusy{this, "IsBusy", false};
    Observable<QString> AccountText{this, "AccountText", QStringLiteral("Not signed in")};
    Observable<Core::OptionalText> Initials{this, "Initials"};
    Observable<Core::OptionalText> UserName{this, "UserName"};
    Observable<Core::OptionalText> TenantText{this, "TenantText"};
    Observable<Core::OptionalText> Error{this, "Error"};
    // The setting that makes the Azure command-line tool's sign-in supply the tokens;
    // announced by every refresh.
    Computed<bool> UsesAzureCli;

    AsyncCommand* SignInCommand();
    CommandBase* SignInCancelCommand();
    AsyncCommand* SignOutCommand();

    // Forgets the kept credential and reads the sign-in state again; failures reach
    // the caller.
    QCoro::Task<> RefreshAsync(Core::CancellationToken token = {});
    // Signs in through the browser; failures other than a cancel become the error line.
    QCoro::Task<> SignInAsync(Core::CancellationToken token);
    QCoro::Task<> SignOutAsync();
    // The one kept credential, made on first request. Any thread may ask: a worker
    // thread waits in its own event loop.
    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(Core::CancellationToken token);
    QCoro::Task<> ForgetCredentialAsync(Core::CancellationToken token = {});

    // Up to two capitals from a user name, such as "JS" for «jane.smith@contoso.com».
    static Core::OptionalText InitialsOf(const Core::OptionalText& userName);

    void SetSignedIn(const QString& accountText, const std::optional<Core::Identity::SignInAccount>& account);
    void SetSignedOut();

private:
    bool UseAzureCliSetting() const;

    // Shared with the running operations, which may outlive the view model.
    struct Shared {
        Core::AsyncGate gate;
        std::shared_ptr<Core::Identity::TokenCredential> credential; // under the gate
    };

    std::shared_ptr<Core::Identity::ISignInService> signIn_;
    Settings::SettingsStore* settings_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // The setting as last read on the UI thread, for credential requests from workers.
    mutable std::atomic<bool> useAzureCli_ = false;
    AsyncCommand* signInCommand_ = nullptr;
    AsyncCommand* signOutCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels
