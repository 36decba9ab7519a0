#pragma once

#include "core/Identity/TokenCredential.h"

#include <QProcessEnvironment>
#include <chrono>

namespace Tarnwick::Core::Identity {

// Tokens of the Azure command-line tool's own sign-in ("az login"): runs
// "az account get-access-token" with an argument list, its input the null device, in a
// session of its own, and its output bounded; the output is never logged. Blocking,
// callable from any thread.
class AzureCliCredential : public TokenCredential {
public:
    // environment: where az is looked up (its PATH) and what it runs with.
    explicit AzureCliCredential(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
        std::chrono::seconds processTimeout = std::chrono::seconds(60));

    // The first scope, without "/.default", is az's resource; a tenant that is not
    // blank goes as --tenant. A resource or tenant of other characters, or one that
    // begins with "-", is an argument failure and az is not started. Failures of az
    // are AuthenticationFailedException; a stop through the token, the time-out or too
    // much output kills its whole process group.
    AccessToken GetToken(const TokenRequestContext& request, CancellationToken token) override;

    std::chrono::seconds ProcessTimeout() const { return processTimeout_; }

private:
    QProcessEnvironment environment_;
    std::chrono::seconds processTimeout_;
};

} // namespace Tarnwick::Core::Identity
