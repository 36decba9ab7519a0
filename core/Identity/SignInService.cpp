#include "core/Identity/SignInService.h"

#include "core/Async.h"
#include "core/Diagnostics/DiagnosticCredential.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Identity/AzureCliCredential.h"
#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Identity/SignInRequiredException.h"

#include <QFile>

namespace Tarnwick::Core::Identity {

namespace {

const QString Area = QStringLiteral("SignIn");

} // namespace

SignInService::SignInService(SignInOptions options, std::shared_ptr<TokenCache> cache, HttpClient* http)
    : options_(std::move(options))
    , cache_(cache ? std::move(cache) : std::make_shared<TokenCache>())
    , http_(http ? *http : HttpClient::Shared())
{
}

QCoro::Task<std::shared_ptr<TokenCredential>> SignInService::GetCredentialAsync(SignInMode mode, CancellationToken token)
{
    using Diagnostics::DiagnosticCredential;
    if (mode == SignInMode::AzureCli)
        co_return std::make_shared<DiagnosticCredential>(
            std::make_shared<AzureCliCredential>(options_.AzEnvironment, std::chrono::seconds(60)), QStringLiteral("az login"));
    std::optional<SignInRecord> record = co_await LoadRecordAsync(token);
    if (!record && !AllowInteractive) {
        Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("No remembered browser sign-in, so sign in is needed."));
        throw SignInRequiredException();
    }
    std::shared_ptr<BrowserCredential> credential = CreateBrowserCredential(record);
    if (!record)
        co_await AuthenticateAndSaveAsync(credential, token);
    co_return std::make_shared<DiagnosticCredential>(std::move(credential), QStringLiteral("the browser sign-in"));
}

QCoro::Task<SignInAccount> SignInService::SignInAsync(CancellationToken token)
{
    std::shared_ptr<BrowserCredential> credential = CreateBrowserCredential(std::nullopt);
    Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("Opening the browser to sign in."));
    const SignInRecord record = co_await AuthenticateAndSaveAsync(credential, token);
    Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("Signed in, in ")
            + (record.TenantId.trimmed().isEmpty() ? QStringLiteral("the home tenant") : QStringLiteral("tenant ") + record.TenantId)
            + QLatin1Char('.'));
    co_return record.ToAccount();
}

QCoro::Task<std::optional<SignInAccount>> SignInService::GetAccountAsync(CancellationToken token)
{
    const std::optional<SignInRecord> record = co_await LoadRecordAsync(token);
    if (!record)
        co_return std::nullopt;
    co_return record->ToAccount();
}

bool SignInService::SignOut()
{
    std::optional<SignInRecord> record;
    try {
        record = SignInRecord::Load(RecordPath);
    } catch (const Exception&) {
        // A record this version cannot read still goes; its tokens go at the next sign-in.
    }
    QFile file(RecordPath);
    if (!file.exists())
        return false;
    if (!file.remove())
        throw IOException(QStringLiteral("Could not remove %1: %2.").arg(RecordPath, file.errorString()));
    if (record) {
        try {
            cache_->Forget(record->HomeAccountId);
        } catch (const SecureStoreUnavailableException&) {
            Diagnostics::DiagnosticLog::Write(
                Area, QStringLiteral("Signed out, but the saved tokens could not be removed from the system's secure store."));
        }
    }
    return true;
}

std::shared_ptr<BrowserCredential> SignInService::CreateBrowserCredential(std::optional<SignInRecord> record) const
{
    return std::make_shared<BrowserCredential>(std::move(record), options_, AllowInteractive, cache_, http_);
}

QCoro::Task<SignInRecord> SignInService::AuthenticateAndSaveAsync(std::shared_ptr<BrowserCredential> credential,
    CancellationToken token)
{
    const QString path = RecordPath;
    auto work = [credential, path](CancellationToken stop) {
        return credential->Authenticate(stop, [&](const SignInRecord& record) { record.Save(path, stop); });
    };
    co_return co_await RunOnPoolAsync(std::move(work), token);
}

QCoro::Task<std::optional<SignInRecord>> SignInService::LoadRecordAsync(CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    co_return SignInRecord::Load(RecordPath);
}

} // namespace Tarnwick::Core::Identity
