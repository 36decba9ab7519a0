#include "desktop/ViewModels/AccountViewModel.h"

#include "desktop/Errors/ErrorText.h"
#include "desktop/Settings/SettingsStore.h"

#include <QPointer>
#include <QThread>

namespace Tarnwick::Desktop::ViewModels {

using Core::OptionalText;
using Core::Identity::SignInAccount;
using Core::Identity::SignInMode;
using Core::Identity::TokenCredential;

AccountViewModel::AccountViewModel(std::shared_ptr<Core::Identity::ISignInService> signIn, Settings::SettingsStore* settings, QObject* parent)
    : ViewModelBase(parent)
    , UsesAzureCli(this, "UsesAzureCli", [this] { return UseAzureCliSetting(); })
    , signIn_(std::move(signIn))
    , settings_(settings)
{
    useAzureCli_ = settings_->Current().UseAzureCli;
}

AccountViewModel::~AccountViewModel() = default;

bool AccountViewModel::UseAzureCliSetting() const
{
    // The store belongs to the UI thread; a worker reads the value the UI thread saw last.
    if (QThread::currentThread() != thread())
        return useAzureCli_;
    const bool on = settings_->Current().UseAzureCli;
    useAzureCli_ = on;
    return on;
}

AsyncCommand* AccountViewModel::SignInCommand()
{
    if (!signInCommand_) {
        signInCommand_ = new AsyncCommand(
            AsyncCommand::Work([this](Core::CancellationToken token) { return SignInAsync(std::move(token)); }), {}, this);
    }
    return signInCommand_;
}

CommandBase* AccountViewModel::SignInCancelCommand()
{
    return SignInCommand()->CancelCommand();
}

AsyncCommand* AccountViewModel::SignOutCommand()
{
    if (!signOutCommand_)
        signOutCommand_ = new AsyncCommand(AsyncCommand::PlainWork([this] { return SignOutAsync(); }), {}, this);
    return signOutCommand_;
}

QCoro::Task<std::shared_ptr<TokenCredential>> AccountViewModel::GetCredentialAsync(Core::CancellationToken token)
{
    auto shared = shared_;
    auto signIn = signIn_;
    const SignInMode mode = UseAzureCliSetting() ? SignInMode::AzureCli : SignInMode::Browser;
    co_await shared->gate.WaitAsync(token);
    Core::AsyncGateHold hold(shared->gate);
    if (!shared->credential)
        shared->credential = co_await signIn->GetCredentialAsync(mode, token);
    // A copy: QCoro's co_return moves out of a non-const lvalue, which would empty the cache.
    co_return std::shared_ptr<TokenCredential>(shared->credential);
}

QCoro::Task<> AccountViewModel::ForgetCredentialAsync(Core::CancellationToken token)
{
    auto shared = shared_;
    co_await shared->gate.WaitAsync(token);
    Core::AsyncGateHold hold(shared->gate);
    shared->credential.reset();
}

QCoro::Task<> AccountViewModel::RefreshAsync(Core::CancellationToken token)
{
    QPointer<AccountViewModel> self(this);
    auto signIn = signIn_;
    co_await ForgetCredentialAsync(token);
    if (!self)
        co_return;
    UsesAzureCli.Raise();
    if (UseAzureCliSetting()) {
        SetSignedIn(QStringLiteral("Signed in through az login"), std::nullopt);
        co_return;
    }
    const std::optional<SignInAccount> account = co_await signIn->GetAccountAsync(token);
    if (!self)
        co_return;
    if (account)
        SetSignedIn(QStringLiteral("Signed in as ") + account->UserName, account);
    else
        SetSignedOut();
}

QCoro::Task<> AccountViewModel::SignInAsync(Core::CancellationToken token)
{
    if (UseAzureCliSetting()) {
        Error.Set(QStringLiteral("Tarnwick is set to use az login. Run az login in a terminal to change who is signed in."));
        co_return;
    }
    QPointer<AccountViewModel> self(this);
    auto shared = shared_;
    auto signIn = signIn_;
    IsBusy.Set(true);
    Error.Set(std::nullopt);
    std::exception_ptr failure;
    try {
        co_await shared->gate.WaitAsync(token);
        Core::AsyncGateHold hold(shared->gate);
        const SignInAccount account = co_await signIn->SignInAsync(token);
        shared->credential.reset();
        if (self)
            SetSignedIn(QStringLiteral("Signed in as ") + account.UserName, account);
    } catch (const Core::OperationCanceled&) {
        // A cancelled sign-in leaves everything as it was, without an error line.
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Error.Set(QStringLiteral("Sign in failed: ") + Errors::ErrorText::Short(failure));
    IsBusy.Set(false);
}

QCoro::Task<> AccountViewModel::SignOutAsync()
{
    if (UseAzureCliSetting()) {
        Error.Set(QStringLiteral("Tarnwick is set to use az login. Run az logout in a terminal to sign out."));
        co_return;
    }
    QPointer<AccountViewModel> self(this);
    auto shared = shared_;
    auto signIn = signIn_;
    {
        // One hold across forgetting the credential and deleting the remembered
        // sign-in: a credential request in between would cache the old account again.
        co_await shared->gate.WaitAsync();
        Core::AsyncGateHold hold(shared->gate);
        shared->credential.reset();
        signIn->SignOut();
    }
    if (self)
        SetSignedOut();
}

void AccountViewModel::SetSignedIn(const QString& accountText, const std::optional<SignInAccount>& account)
{
    // The tenant chosen in the settings wins over the account's own; a blank one is
    // the home tenant, which gets no tenant line.
    OptionalText tenant = settings_->Current().TenantId;
    if (Core::IsNullOrWhiteSpace(tenant))
        tenant = account && !Core::IsNullOrWhiteSpace(QStringView(account->TenantId)) ? OptionalText(account->TenantId) : std::nullopt;
    AccountText.Set(accountText);
    Initials.Set(account ? InitialsOf(account->UserName) : std::nullopt);
    UserName.Set(account ? OptionalText(account->UserName) : std::nullopt);
    TenantText.Set(tenant ? OptionalText(QStringLiteral("Tenant ") + *tenant) : std::nullopt);
    Error.Set(std::nullopt);
    IsSignedIn.Set(true);
}

void AccountViewModel::SetSignedOut()
{
    AccountText.Set(QStringLiteral("Not signed in"));
    Initials.Set(std::nullopt);
    UserName.Set(std::nullopt);
    TenantText.Set(std::nullopt);
    IsSignedIn.Set(false);
}

OptionalText AccountViewModel::InitialsOf(const OptionalText& userName)
{
    if (Core::IsNullOrWhiteSpace(userName))
        return std::nullopt;
    QString name = *userName;
    const qsizetype at = name.indexOf(u'@');
    if (at > 0)
        name.truncate(at);
    QString initials;
    QString piece;
    auto take = [&] {
        if (!piece.isEmpty() && initials.size() < 2 && (piece.front().isLetter() || piece.front().isDigit()))
            initials += QChar(QChar::toUpper(piece.front().unicode()));
        piece.clear();
    };
    for (QChar c : name) {
        if (c == u' ' || c == u'.' || c == u'_' || c == u'-')
            take();
        else
            piece += c;
    }
    take();
    if (initials.isEmpty())
        return std::nullopt;
    return initials;
}

} // namespace Tarnwick::Desktop::ViewModels
