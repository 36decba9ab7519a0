#pragma once

#include "core/Identity/SignInOptions.h"
#include "core/Identity/TokenCache.h"
#include "support/core/LoopbackHttpsServer.h"

#include <QMap>
#include <QTemporaryDir>
#include <mutex>

namespace Tarnwick::Testing {

// An in-memory keyring item, for the token cache of tests that do not need the real
// Secret Service (the keyring tests prove that one). Switches make it unreachable.
class MemorySecretItem : public Core::Identity::SecretItem {
public:
    MemorySecretItem();
    std::optional<QByteArray> Lookup() const override;
    void Store(const QString& label, const QByteArray& secret) const override;
    bool Clear() const override;

    std::atomic<bool> Unreachable = false;
    std::optional<QByteArray> Content() const;

private:
    mutable std::mutex lock_;
    mutable std::optional<QByteArray> content_;
};

// A Microsoft-Entra-like identity provider on a loopback HTTPS server (the test
// authority's "Server" certificate). Authorize ("/organizations/oauth2/v2.0/authorize")
// checks the client, response type, a loopback redirect address, S256 and a state, and
// answers as Authorize says. Token ("/<tenant>/oauth2/v2.0/token") redeems each code once
// with the verifier of its challenge and the same redirect address, and refreshes with
// the newest refresh token only (a rotated one gets invalid_grant), handing out a new
// refresh token every time. Every token it hands out ends in "-canary".
class FakeIdentityProvider {
public:
    enum class AuthorizeAnswer { Code, Error, Nothing };

    FakeIdentityProvider();

    QUrl Authority() const { return server_.Url(QString()); }
    // Options pointing at this provider, with the fake browser as the opener.
    Core::Identity::SignInOptions Options() const;
    // The fake browser: a script that records its arguments ("argv", one a line) and
    // environment ("environ"), fetches the address it is given (trying "localhost" at
    // [::1] first, then at 127.0.0.1, as desktop browsers do), follows its redirect to
    // the authorize address (trusting the test authority) and that one's back to the
    // loopback listener, and keeps each listener page's last line and status ("pages").
    // With WrongStateFirst it first visits the listener with a changed state; with
    // InjectAsAnotherUser it first gets a second code for the same state and brings it to
    // 127.0.0.1 and [::1] as user 65534 (setpriv; its complaints go to "errors").
    // BrowserRecord waits (up to 10 seconds) until the browser has ended.
    QString BrowserScript() const { return browser_; }
    QString BrowserRecord(const QString& name) const;
    QString BrowserPages() const { return BrowserRecord(QStringLiteral("pages")); }

    const QString ClientId = QStringLiteral("04b07795-8ddb-461a-bbee-02f9e1bf7b46");
    const QString UserName = QStringLiteral("ada@contoso.example");
    const QString HomeTenant = QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47");
    const QString ObjectId = QStringLiteral("0b1dca7e-0000-4000-8000-00000000a11c");
    QString HomeAccountId() const { return ObjectId + QLatin1Char('.') + HomeTenant; }

    // Scripted behaviour; set before the exchange.
    AuthorizeAnswer Authorize = AuthorizeAnswer::Code;
    // The error_description an Error answer sends back.
    QString ErrorDescription = QStringLiteral("AADSTS65004: User declined to consent.\nTrace ID: 1234");
    bool WrongStateFirst = false;
    bool InjectAsAnotherUser = false;
    bool RefuseVerifier = false;
    // Answers the next token request instead of the provider.
    void ScriptNextToken(HttpScriptedResponse response);
    // Makes a refresh token the provider accepts for the home account, as a sign-in would.
    QString IssueRefreshToken();

    QList<RecordedHttpRequest> TokenRequests() const { return RequestsEndingWith("/token"); }
    QList<RecordedHttpRequest> AuthorizeRequests() const { return RequestsEndingWith("/authorize"); }
    int Redemptions() const;
    // Every token, code and id token handed out, and every verifier received.
    QStringList Secrets() const;
    QString NewestRefreshToken() const;

private:
    QList<RecordedHttpRequest> RequestsEndingWith(const QByteArray& suffix) const;
    HttpScriptedResponse OnAuthorize(const RecordedHttpRequest& request);
    HttpScriptedResponse OnToken(const RecordedHttpRequest& request);
    QString Next(const QString& kind);

    LoopbackHttpsServer server_;
    QTemporaryDir folder_;
    QString browser_;
    mutable std::mutex lock_;
    int counter_ = 0;
    int redemptions_ = 0;
    QMap<QString, QPair<QString, QString>> codes_; // code -> challenge, redirect_uri
    QString newestRefresh_;
    std::optional<HttpScriptedResponse> next_;
    QStringList secrets_;
};

} // namespace Tarnwick::Testing
