#pragma once

#include "core/Cancellation.h"
#include "core/SharedList.h"
#include "core/Text.h"

#include <QDateTime>
#include <QString>

namespace Tarnwick::Core::Identity {

// What a token is asked for: the scopes, and the tenant (none or blank = the home tenant).
struct TokenRequestContext {
    SharedList<QString> Scopes;
    OptionalText TenantId;

    friend bool operator==(const TokenRequestContext&, const TokenRequestContext&) = default;
};

// An access token and when it stops being good. Deliberately without a text form: the
// token is a secret and must never reach a log line or a message.
struct AccessToken {
    QString Token;
    QDateTime ExpiresOn;

    friend bool operator==(const AccessToken&, const AccessToken&) = default;
};

// The account's token source. The SQL Server access asks it for tokens from worker
// threads while the screen may ask at the same time, so implementations answer
// concurrent requests independently; GetToken blocks the calling thread until the
// token is there, the request fails, or the token asks for a stop (OperationCanceled).
class TokenCredential {
public:
    virtual ~TokenCredential() = default;
    virtual AccessToken GetToken(const TokenRequestContext& request, CancellationToken token) = 0;
};

} // namespace Tarnwick::Core::Identity
