#include "support/core/FakeIdentityProvider.h"

#include "core/Identity/SecretItem.h"
#include "core/Json.h"
#include "support/certs/TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <QUrlQuery>

namespace Tarnwick::Testing {

using Core::Json;

namespace {

QByteArray Base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QUrlQuery Form(const QByteArray& body)
{
    // Form bodies encode blanks as "+" or "%20"; ours sends "%20".
    return QUrlQuery(QString::fromLatin1(body));
}

QString Field(const QUrlQuery& query, const char* name)
{
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

HttpScriptedResponse Refuse(const char* error, const QString& description)
{
    Json body = Json::object();
    body["error"] = error;
    body["error_description"] = description;
    return HttpScriptedResponse::Json(400, "Bad Request", Core::JsonText::DumpCompact(body));
}

const QStringList Tenants = {QStringLiteral("organizations"), QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47"),
    QStringLiteral("fabrikam.example")};

} // namespace

MemorySecretItem::MemorySecretItem()
    : SecretItem(QStringLiteral("Token cache"))
{
}

std::optional<QByteArray> MemorySecretItem::Lookup() const
{
    if (Unreachable)
        throw Core::Identity::SecretServiceError("The name org.freedesktop.secrets was not provided by any .service files");
    std::lock_guard guard(lock_);
    return content_;
}

void MemorySecretItem::Store(const QString&, const QByteArray& secret) const
{
    if (Unreachable)
        throw Core::Identity::SecretServiceError("The name org.freedesktop.secrets was not provided by any .service files");
    std::lock_guard guard(lock_);
    content_ = secret;
}

bool MemorySecretItem::Clear() const
{
    if (Unreachable)
        throw Core::Identity::SecretServiceError("The name org.freedesktop.secrets was not provided by any .service files");
    std::lock_guard guard(lock_);
    const bool had = content_.has_value();
    content_.reset();
    return had;
}

std::optional<QByteArray> MemorySecretItem::Content() const
{
    std::lock_guard guard(lock_);
    return content_;
}

FakeIdentityProvider::FakeIdentityProvider()
{
    server_.On("GET", "/organizations/oauth2/v2.0/authorize", [this](const RecordedHttpRequest& r) { return OnAuthorize(r); });
    for (const QString& tenant : Tenants)
        server_.On("POST", "/" + tenant.toUtf8() + "/oauth2/v2.0/token", [this](const RecordedHttpRequest& r) { return OnToken(r); });
    browser_ = folder_.filePath(QStringLiteral("browser"));
    QFile script(browser_);
    script.open(QIODevice::WriteOnly);
    const QByteArray folder = folder_.path().toUtf8();
    // As a browser, it takes addresses as they are: no globbing of "[" and "{".
    const QByteArray fetch = "curl -sS --globoff --noproxy '*' ";
    const QByteArray authority = fetch + "--cacert '" + TestCertificates::Shared().AuthorityFile().toUtf8() + "' ";
    // Like a desktop browser, it tries "localhost" at [::1] first, then at 127.0.0.1.
    const QByteArray local = "${port:+--resolve} ${port:+localhost:$port:[::1],127.0.0.1} ";
    const QByteArray visit = fetch + local + "-w ' %{http_code}\\n' ";
    script.write("#!/bin/sh\n"
                 "set -f\n"
                 "cd '" + folder + "' || exit 1\n"
                 "trap ': > done' EXIT\n"
                 "printf '%s\\n' \"$@\" > argv\n"
                 "env > environ\n"
                 "port=$(echo \"$1\" | sed -n 's|^http://localhost:\\([0-9]*\\)/.*|\\1|p')\n"
                 // The start page forwards to the authorize address, which sends the browser back.
                 "auth=$(" + fetch + local + "-o /dev/null -w '%{redirect_url}' \"$1\") || exit 1\n"
                 "[ -n \"$auth\" ] || exit 0\n"
                 "loc=$(" + authority + "-o /dev/null -w '%{redirect_url}' \"$auth\") || exit 1\n"
                 "[ -n \"$loc\" ] || exit 0\n"
                 "if [ -n \"$FAKE_BROWSER_INJECT\" ]; then\n"
                 // Another user of the machine who learnt the state gets a code of their own
                 // for it and brings it first, on either loopback address.
                 "  theirs=$(" + authority + "-o /dev/null -w '%{redirect_url}' \"$auth\") || exit 1\n"
                 "  for host in 127.0.0.1 '[::1]'; do\n"
                 "    setpriv --reuid=65534 --regid=65534 --clear-groups -- " + visit
        + "\"$(echo \"$theirs\" | sed \"s|//localhost:|//$host:|\")\" >> pages 2>> errors"
          " || echo \"setpriv and curl as user 65534 failed with $?\" >> errors\n"
          "  done\n"
          "fi\n"
          "if [ -n \"$FAKE_BROWSER_WRONG_STATE\" ]; then\n"
          "  " + visit + "\"$(echo \"$loc\" | sed 's/state=/state=x/')\" >> pages\n"
          "fi\n"
          + visit + "\"$loc\" >> pages\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Core::Identity::SignInOptions FakeIdentityProvider::Options() const
{
    Core::Identity::SignInOptions options;
    options.AuthorityHost = Authority();
    options.Opener = browser_;
    options.OpenerEnvironment = QProcessEnvironment::systemEnvironment();
    if (WrongStateFirst)
        options.OpenerEnvironment.insert(QStringLiteral("FAKE_BROWSER_WRONG_STATE"), QStringLiteral("1"));
    if (InjectAsAnotherUser)
        options.OpenerEnvironment.insert(QStringLiteral("FAKE_BROWSER_INJECT"), QStringLiteral("1"));
    return options;
}

QString FakeIdentityProvider::BrowserRecord(const QString& name) const
{
    // The listener's last page reaches the sign-in before the browser has written it down.
    for (int i = 0; i < 200 && !QFile::exists(folder_.filePath(QStringLiteral("done"))); ++i)
        QThread::msleep(50);
    QFile file(folder_.filePath(name));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void FakeIdentityProvider::ScriptNextToken(HttpScriptedResponse response)
{
    std::lock_guard guard(lock_);
    next_ = std::move(response);
}

QString FakeIdentityProvider::Next(const QString& kind)
{
    const QString made = kind + QLatin1Char('-') + QString::number(++counter_) + QStringLiteral("-canary");
    secrets_.append(made);
    return made;
}

QString FakeIdentityProvider::IssueRefreshToken()
{
    std::lock_guard guard(lock_);
    newestRefresh_ = Next(QStringLiteral("rt"));
    return newestRefresh_;
}

QString FakeIdentityProvider::NewestRefreshToken() const
{
    std::lock_guard guard(lock_);
    return newestRefresh_;
}

QList<RecordedHttpRequest> FakeIdentityProvider::RequestsEndingWith(const QByteArray& suffix) const
{
    QList<RecordedHttpRequest> found;
    for (const RecordedHttpRequest& request : server_.Requests())
        if (request.Path.endsWith(suffix))
            found.append(request);
    return found;
}

int FakeIdentityProvider::Redemptions() const
{
    std::lock_guard guard(lock_);
    return redemptions_;
}

QStringList FakeIdentityProvider::Secrets() const
{
    std::lock_guard guard(lock_);
    return secrets_;
}

HttpScriptedResponse FakeIdentityProvider::OnAuthorize(const RecordedHttpRequest& request)
{
    const QUrlQuery query(QUrl(QString::fromLatin1(request.Target)).query());
    const QUrl redirect(Field(query, "redirect_uri"));
    const QString state = Field(query, "state");
    if (Field(query, "client_id") != ClientId || Field(query, "response_type") != QLatin1String("code")
        || redirect.scheme() != QLatin1String("http") || redirect.host() != QLatin1String("localhost") || redirect.port() <= 0
        || Field(query, "code_challenge_method") != QLatin1String("S256") || Field(query, "code_challenge").size() != 43
        || state.isEmpty() || Field(query, "client_info") != QLatin1String("1"))
        return HttpScriptedResponse::Json(400, "Bad Request", "{\"error\":\"invalid_request\"}");
    QUrlQuery back;
    std::lock_guard guard(lock_);
    switch (Authorize) {
    case AuthorizeAnswer::Nothing:
        return HttpScriptedResponse::Json(200, "OK", "{}");
    case AuthorizeAnswer::Error:
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        back.addQueryItem(QStringLiteral("error_description"), ErrorDescription);
        break;
    case AuthorizeAnswer::Code: {
        const QString code = Next(QStringLiteral("code"));
        codes_.insert(code, {Field(query, "code_challenge"), redirect.toString()});
        back.addQueryItem(QStringLiteral("code"), code);
        break;
    }
    }
    back.addQueryItem(QStringLiteral("state"), state);
    QUrl location = redirect;
    location.setQuery(back);
    return HttpScriptedResponse::Redirect(302, location);
}

HttpScriptedResponse FakeIdentityProvider::OnToken(const RecordedHttpRequest& request)
{
    std::unique_lock guard(lock_);
    if (next_) {
        HttpScriptedResponse scripted = *next_;
        next_.reset();
        return scripted;
    }
    const QUrlQuery form = Form(request.Body);
    if (Field(form, "client_id") != ClientId)
        return Refuse("unauthorized_client", QStringLiteral("AADSTS700016: Application not found."));
    const QString tenant = QString::fromUtf8(request.Path.split('/').value(1));
    Json answer = Json::object();
    const QString grant = Field(form, "grant_type");
    if (grant == QLatin1String("authorization_code")) {
        const QString code = Field(form, "code");
        const QString verifier = Field(form, "code_verifier");
        secrets_.append(verifier);
        const auto found = codes_.constFind(code);
        if (found == codes_.cend())
            return Refuse("invalid_grant", QStringLiteral("AADSTS54005: OAuth2 Authorization code was already redeemed."));
        const auto [challenge, redirect] = *found;
        codes_.remove(code);
        if (RefuseVerifier || Base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)) != challenge.toLatin1())
            return Refuse("invalid_grant", QStringLiteral("AADSTS501481: The Code_Verifier does not match the code_challenge."));
        if (Field(form, "redirect_uri") != redirect)
            return Refuse("invalid_grant", QStringLiteral("AADSTS50011: The redirect URI does not match."));
        ++redemptions_;
        Json claims = Json::object();
        claims["aud"] = ClientId;
        claims["oid"] = ObjectId;
        claims["tid"] = HomeTenant;
        claims["preferred_username"] = UserName;
        const QString idToken = QString::fromLatin1(Base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.'
            + Base64Url(Core::JsonText::DumpCompact(claims)) + '.' + Base64Url("signature")) + QStringLiteral("-canary");
        secrets_.append(idToken);
        answer["id_token"] = idToken;
        answer["client_info"] = QString::fromLatin1(Base64Url(
            "{\"uid\":\"" + ObjectId.toLatin1() + "\",\"utid\":\"" + HomeTenant.toLatin1() + "\"}"));
    } else if (grant == QLatin1String("refresh_token")) {
        if (Field(form, "refresh_token") != newestRefresh_ || newestRefresh_.isEmpty())
            return Refuse("invalid_grant", QStringLiteral("AADSTS70000: The provided grant is invalid or malformed.\nTrace ID: 99"));
    } else {
        return Refuse("unsupported_grant_type", QStringLiteral("AADSTS70003: The grant type is not supported."));
    }
    newestRefresh_ = Next(QStringLiteral("rt"));
    answer["token_type"] = "Bearer";
    answer["scope"] = Field(form, "scope");
    answer["expires_in"] = 3599;
    answer["access_token"] = Next(QStringLiteral("at-") + tenant);
    answer["refresh_token"] = newestRefresh_;
    return HttpScriptedResponse::Json(200, "OK", Core::JsonText::DumpCompact(answer));
}

} // namespace Tarnwick::Testing
