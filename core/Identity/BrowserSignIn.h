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
// loop for a plain-HTTP listener on the loopback interface (127.0.0.1, and [::1] where
// that binds, one port of the system's choosing), opens the authorize address with the
// opener program (an argument list), waits for the redirect carrying our state, and
// redeems the code with the verifier. The listener serves GET "/" only, reads at most
// 8 KB for at most 10 seconds per connection, answers with a fixed page that echoes
// nothing, and is closed on every path. A stop through the token ends the wait.
BrowserSignInResult SignInWithBrowser(const SignInOptions& options, HttpClient& http, CancellationToken token);

// The sign-in record that a token answer names: the user, tenant and home account from
// its id_token and client_info. An answer without them, or one whose id_token is meant
// for another application, is an AuthenticationFailedException.
SignInRecord RecordOf(const SignInOptions& options, const TokenAnswer& answer);

} // namespace Tarnwick::Core::Identity
