#pragma once

#include "core/HttpClient.h"
#include "core/Identity/SignInOptions.h"
#include "core/Identity/SignInRecord.h"
#include "core/Identity/TokenCache.h"
#include "core/Identity/TokenCredential.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tarnwick::Core::Identity {

// Tokens of the remembered browser sign-in. Blocking, callable from any thread. An
// access token from memory while it is good for five more minutes; else the account's
// refresh token, read from the keyring, goes to "<authority>/<tenant>/oauth2/v2.0/token"
// over verified TLS (never through a redirect), and a refresh token that comes back
// replaces it.
class BrowserCredential : public TokenCredential {
public:
    BrowserCredential(std::optional<SignInRecord> record, SignInOptions options, bool allowInteractive,
        std::shared_ptr<TokenCache> cache, HttpClient& http);

    // The tenant is the request's when not blank ([A-Za-z0-9.-], at most 256, else an
    // argument failure naming "TenantId" and nothing is sent), else the record's. A
    // sign-in that cannot give tokens silently is AuthenticationRequiredException; a
    // refusal of the sign-in service is AuthenticationFailedException.
    AccessToken GetToken(const TokenRequestContext& request, CancellationToken token) override;

    // Signs in through the browser now, and this credential holds the new record. The
    // refresh token joins the keyring (SecureStoreUnavailableException when it cannot),
    // keep runs with the record (the caller remembers it there), and only then does the
    // new account become the cache's only one. When keep fails or is cancelled, the
    // keyring gets back the entry it had, and the failure passes: the account signed in
    // before stays as it was.
    SignInRecord Authenticate(CancellationToken token, const std::function<void(const SignInRecord&)>& keep = {});

    std::optional<SignInRecord> Record() const;

private:
    AccessToken Refresh(const SignInRecord& record, const QString& tenant, const QString& scopes, CancellationToken token);

    mutable std::mutex recordLock_;
    std::optional<SignInRecord> record_;
    SignInOptions options_;
    bool allowInteractive_;
    std::shared_ptr<TokenCache> cache_;
    HttpClient& http_;
};

// The body of a form post: names and values percent-encoded, joined by "&".
QByteArray FormBody(const QList<QPair<QString, QString>>& fields);

// The token endpoint's answer to a token request: the access token (and the refresh
// token, when one came), or the failure the answer means. Refusals that only a new
// sign-in mends (invalid_grant, interaction_required, consent_required) are
// AuthenticationRequiredException when a refresh token was used (refreshing true);
// every other refusal is AuthenticationFailedException.
struct TokenAnswer {
    AccessToken Access;
    std::optional<QString> RefreshToken;
    std::optional<QString> IdToken;
    std::optional<QString> ClientInfo;
};
TokenAnswer ReadTokenAnswer(const HttpResponse& response, bool refreshing);

// The token endpoint of a tenant; throws ArgumentException unless the host is https.
QUrl TokenEndpoint(const SignInOptions& options, const QString& tenant);

} // namespace Tarnwick::Core::Identity
