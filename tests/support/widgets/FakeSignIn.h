#pragma once

#include "core/Cancellation.h"
#include "core/Identity/ISignInService.h"

#include <QStringList>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tarnwick::Testing {

using Core::Identity::AccessToken;
using Core::Identity::ISignInService;
using Core::Identity::SignInAccount;
using Core::Identity::SignInMode;
using Core::Identity::TokenCredential;
using Core::Identity::TokenRequestContext;

class FakeCredential final : public TokenCredential {
public:
    AccessToken GetToken(const TokenRequestContext&, Core::CancellationToken) override { return {}; }
};

// A sign-in service that answers from its fields and notes every call.
class FakeSignIn final : public ISignInService {
public:
    std::optional<SignInAccount> remembered;
    SignInAccount signInResult{QStringLiteral("jane.smith@contoso.com"), QStringLiteral("home-tenant")};
    std::exception_ptr signInFailure;
    std::exception_ptr credentialFailure;
    bool signInWaitsForCancel = false;
    int credentialDelayMs = 0;
    std::function<void()> duringSignOut;
    QStringList calls;

    QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(SignInMode mode, Core::CancellationToken) override
    {
        calls << (mode == SignInMode::AzureCli ? QStringLiteral("credential az") : QStringLiteral("credential browser"));
        if (credentialDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(credentialDelayMs));
        if (credentialFailure)
            std::rethrow_exception(credentialFailure);
        co_return std::make_shared<FakeCredential>();
    }
    QCoro::Task<SignInAccount> SignInAsync(Core::CancellationToken token) override
    {
        calls << QStringLiteral("sign in");
        while (signInWaitsForCancel) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            Core::ThrowIfCancellationRequested(token);
        }
        if (signInFailure)
            std::rethrow_exception(signInFailure);
        co_return SignInAccount(signInResult);
    }
    QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(Core::CancellationToken) override
    {
        calls << QStringLiteral("account");
        co_return std::optional<SignInAccount>(remembered);
    }
    bool SignOut() override
    {
        calls << QStringLiteral("sign out begins");
        if (duringSignOut)
            duringSignOut();
        calls << QStringLiteral("sign out ends");
        return std::exchange(remembered, std::nullopt).has_value();
    }
};

} // namespace Tarnwick::Testing
