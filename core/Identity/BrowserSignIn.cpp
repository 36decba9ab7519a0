#include "core/Identity/BrowserSignIn.h"

#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/BrowserCredential.h"
#include "core/Identity/LoopbackListener.h"
#include "core/Json.h"

#include <QCryptographicHash>
#include <QProcess>
#include <openssl/rand.h>

#include <memory>
#include <optional>

namespace Tarnwick::Core::Identity {

namespace {

QByteArray Base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray RandomText()
{
    QByteArray bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw Exception(QStringLiteral("The system could not give random bytes for the sign-in."));
    return Base64Url(bytes);
}

[[noreturn]] void Unreadable()
{
    throw AuthenticationFailedException(QStringLiteral("The sign-in service gave an answer that Tarnwick cannot read."));
}

Json DecodeSegment(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        Unreadable();
    std::optional<Json> json = JsonText::TryParse(*decoded);
    if (!json || !json->is_object())
        Unreadable();
    return *json;
}

QString Claim(const Json& claims, const char* name)
{
    return JsonText::GetText(claims, name).value_or(QString());
}

} // namespace

// The id_token's claims are read unchecked by signature, as they came straight from the
// token endpoint over verified TLS.
SignInRecord RecordOf(const SignInOptions& options, const TokenAnswer& answer)
{
    if (!answer.IdToken)
        Unreadable();
    const QStringList parts = answer.IdToken->split(QLatin1Char('.'));
    if (parts.size() != 3)
        Unreadable();
    const Json claims = DecodeSegment(parts.at(1));
    if (Claim(claims, "aud") != options.ClientId)
        throw AuthenticationFailedException(QStringLiteral("The sign-in service gave a sign-in meant for another application."));
    QString home;
    if (answer.ClientInfo) {
        const Json info = DecodeSegment(*answer.ClientInfo);
        if (!Claim(info, "uid").isEmpty() && !Claim(info, "utid").isEmpty())
            home = Claim(info, "uid") + QLatin1Char('.') + Claim(info, "utid");
    }
    if (home.isEmpty() && !Claim(claims, "oid").isEmpty() && !Claim(claims, "tid").isEmpty())
        home = Claim(claims, "oid") + QLatin1Char('.') + Claim(claims, "tid");
    if (home.isEmpty() || Claim(claims, "tid").isEmpty())
        Unreadable();
    return {Claim(claims, "preferred_username"), options.AuthorityName(), home, Claim(claims, "tid"), options.ClientId};
}

BrowserSignInResult SignInWithBrowser(const SignInOptions& options, HttpClient& http, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    const QUrl tokenEndpoint = TokenEndpoint(options, options.SignInTenant);
    const QByteArray verifier = RandomText();
    const QByteArray state = RandomText();
    const QByteArray challenge = Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));

    LoopbackRedirect redirect;
    QString redirectUri;
    {
        LoopbackListener listener(state);
        redirectUri = listener.RedirectUri();
        QUrl authorize = options.AuthorityHost;
        authorize.setPath(QLatin1Char('/') + options.SignInTenant + QStringLiteral("/oauth2/v2.0/authorize"));
        authorize.setFragment(QString());
        authorize.setQuery(QString::fromLatin1(FormBody({
            {QStringLiteral("client_id"), options.ClientId},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("redirect_uri"), redirectUri},
            {QStringLiteral("scope"), options.Scope + QStringLiteral(" openid profile offline_access")},
            {QStringLiteral("state"), QString::fromLatin1(state)},
            {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
            {QStringLiteral("client_info"), QStringLiteral("1")},
        })), QUrl::StrictMode);

        // The browser gets the listener's start page, which forwards it to the authorize
        // address: every user may read a process's arguments, and the state and challenge
        // are for our browser alone.
        listener.SetAuthorizeAddress(authorize);
        QProcess opener;
        opener.setProgram(options.Opener);
        opener.setArguments({listener.StartUri()});
        opener.setProcessEnvironment(options.OpenerEnvironment);
        opener.setStandardInputFile(QProcess::nullDevice());
        if (!opener.startDetached())
            throw AuthenticationFailedException(
                QStringLiteral("The system browser could not be opened: ") + options.Opener + QStringLiteral(" did not start."));
        redirect = listener.Wait(token);
    }
    if (redirect.Failure)
        throw AuthenticationFailedException(*redirect.Failure);

    HttpRequest post;
    post.Method = QByteArrayLiteral("POST");
    post.Url = tokenEndpoint;
    post.Headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")}};
    post.Body = FormBody({
        {QStringLiteral("client_id"), options.ClientId},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), *redirect.Code},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
        {QStringLiteral("scope"), options.Scope + QStringLiteral(" openid profile offline_access")},
        {QStringLiteral("client_info"), QStringLiteral("1")},
    });
    const TokenAnswer answer = ReadTokenAnswer(http.Send(std::move(post), token), false);
    if (!answer.RefreshToken || answer.RefreshToken->isEmpty())
        Unreadable();
    return {RecordOf(options, answer), *answer.RefreshToken};
}

} // namespace Tarnwick::Core::Identity
