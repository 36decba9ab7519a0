#pragma once

#include "core/Cancellation.h"
#include "core/Identity/SignInAccount.h"
#include "core/Identity/SignInMode.h"
#include "core/Identity/TokenCredential.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Core::Identity {

// The cloud sign-in as the desktop sees it. Its one caller serializes sign-in, getting
// a credential and signing out; implementations keep no lock of their own.
class ISignInService {
public:
    virtual ~ISignInService() = default;

    // The account's token credential for the mode; fails with SignInRequiredException
    // when the browser sign-in was never made and may not open by itself.
    virtual QCoro::Task<std::shared_ptr<TokenCredential>> GetCredentialAsync(SignInMode mode, CancellationToken token) = 0;
    // Signs in through the system browser now and remembers the sign-in.
    virtual QCoro::Task<SignInAccount> SignInAsync(CancellationToken token) = 0;
    // The remembered account, without contacting any server.
    virtual QCoro::Task<std::optional<SignInAccount>> GetAccountAsync(CancellationToken token) = 0;
    // Forgets the remembered sign-in; true when there was one.
    virtual bool SignOut() = 0;
};

} // namespace Tarnwick::Core::Identity
