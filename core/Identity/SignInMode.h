#pragma once

namespace Tarnwick::Core::Identity {

// How the cloud account's tokens are got. Any value other than AzureCli means the
// browser sign-in, so a number read from elsewhere never selects something unknown.
enum class SignInMode : int {
    Browser = 0,  // the remembered browser sign-in
    AzureCli = 1, // the Azure command-line tool's own sign-in ("az login")
};

} // namespace Tarnwick::Core::Identity
