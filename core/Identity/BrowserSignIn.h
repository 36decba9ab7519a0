#pragma once

#include "core/Cancellation.h"
#include "core/HttpClient.h"
#include "core/Identity/SignInOptions.h"
#include "core/Identity/SignInRecord.h"

namespace Tarnwick::Core::Identity {

struct TokenAnswer;

// What an interactive sign-in brings back. The refresh token is for the keyring only.
struct BrowserSignInResult {
    SignInRecord Record;
    QString RefreshToken;
};

// The OAuth 2.0 authorization-code sign-in in the system browser, as a public client
// with PKCE (S256). Blocking, on any thread but the HTTP client's: it runs its own event
// loop for the loopback listener (LoopbackListener), opens the listener's start page with
// the opener program (an argument list that holds no state or challenge), waits for the
// redirect carrying our state from a connection of our own user, and redeems the code
// with the verifier. A stop through the token ends the wait.
BrowserSignInResult SignInWithBrowser(const SignInOptions& options, HttpClient& http, CancellationToken token);

// The sign-in record that a token answer names: the user, tenant and home account from
// its id_token and client_info. An answer without them, or one whose id_token is meant
// for another application, is an AuthenticationFailedException.
SignInRecord RecordOf(const SignInOptions& options, const TokenAnswer& answer);

} // namespace Tarnwick::Core::Identity
