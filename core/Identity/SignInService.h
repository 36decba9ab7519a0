#pragma once

#include "core/HttpClient.h"
#include "core/Identity/BrowserCredential.h"
#include "core/Identity/ISignInService.h"
#include "core/Identity/SignInOptions.h"
#include "core/Identity/SignInRecord.h"
#include "core/Identity/TokenCache.h"

namespace Tarnwick::Core::Identity {

// The cloud sign-in: hands out the signed-in account's token credential (always logged
// through DiagnosticCredential), signs in through the system browser and remembers the
// sign-in in account.json, and signs out, removing the account's tokens too. Keeps no
// state besides its settings; its caller serializes the operations.
class SignInService : public ISignInService {
public:
    // cache: none means the keyring's "Token cache" item; http: none means the shared client.
    explicit SignInService(SignInOptions options = {}, std::shared_ptr<TokenCache> cache = nullptr, HttpClient* http = nullptr);

    // Where the remembered sign-in is kept; the application sets it at start.
    QString RecordPath;
    // Whether getting a credential may open the browser by itself.
    bool AllowInteractive = false;

    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(SignInMode mode, CancellationToken token) override;
    QCoro::Task<SignInAccount> SignInAsync(CancellationToken token) override;
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(CancellationToken token) override;
    bool SignOut() override;

    const SignInOptions& Options() const { return options_; }

private:
    std::shared_ptr<BrowserCredential> CreateBrowserCredential(std::optional<SignInRecord> record) const;
    QCoro::Task<SignInRecord> AuthenticateAndSaveAsync(std::shared_ptr<BrowserCredential> credential, CancellationToken token);
    QCoro::Task<std::optional<SignInRecord>> LoadRecordAsync(CancellationToken token);

    SignInOptions options_;
    std::shared_ptr<TokenCache> cache_;
    HttpClient& http_;
};

} // namespace Tarnwick::Core::Identity
