#include "core/Identity/BrowserCredential.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Http/StatusPhrase.h"
#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/AuthenticationRequiredException.h"
#include "core/Identity/BrowserSignIn.h"
#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Json.h"
#include "core/PeerText.h"

#include <QRegularExpression>

namespace Tarnwick::Core::Identity {

namespace {

QString FirstLine(const QString& text)
{
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    return (end < 0 ? QStringView(text) : QStringView(text).left(end)).trimmed().toString();
}

bool IsBlank(const OptionalText& text)
{
    return !text || text->trimmed().isEmpty();
}

// Refusals that only a new sign-in mends.
bool NeedsSignIn(const QString& error)
{
    return error == QLatin1String("invalid_grant") || error == QLatin1String("interaction_required")
        || error == QLatin1String("consent_required");
}

} // namespace

QByteArray FormBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QUrl TokenEndpoint(const SignInOptions& options, const QString& tenant)
{
    if (options.AuthorityHost.scheme() != QLatin1String("https") || options.AuthorityHost.host().isEmpty())
        throw ArgumentException(QStringLiteral("AuthorityHost"), QStringLiteral("The sign-in authority must be an https address."));
    QUrl url = options.AuthorityHost;
    url.setPath(QLatin1Char('/') + tenant + QStringLiteral("/oauth2/v2.0/token"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

TokenAnswer ReadTokenAnswer(const HttpResponse& response, bool refreshing)
{
    const std::optional<Json> answer = JsonText::TryParse(response.Body);
    if (response.Status == 200 && answer && answer->is_object()) {
        const OptionalText access = JsonText::GetText(*answer, "access_token");
        std::optional<qint64> seconds = JsonText::GetInteger(*answer, "expires_in");
        if (!seconds) {
            bool ok = false;
            const qint64 parsed = JsonText::GetText(*answer, "expires_in").value_or(QString()).toLongLong(&ok);
            if (ok)
                seconds = parsed;
        }
        if (!access || access->isEmpty() || !seconds)
            throw AuthenticationFailedException(
                QStringLiteral("The sign-in service gave an answer that holds no token."));
        TokenAnswer got;
        got.Access = {*access, QDateTime::currentDateTimeUtc().addSecs(*seconds)};
        got.RefreshToken = JsonText::GetText(*answer, "refresh_token");
        got.IdToken = JsonText::GetText(*answer, "id_token");
        got.ClientInfo = JsonText::GetText(*answer, "client_info");
        return got;
    }
    QString error;
    QString description;
    if (answer && answer->is_object()) {
        // Cut to a few hundred characters: the service's answer may be megabytes.
        error = CutText(JsonText::GetText(*answer, "error").value_or(QString()), 100);
        description = CutText(FirstLine(JsonText::GetText(*answer, "error_description").value_or(QString())), 300);
    }
    if (error.isEmpty()) {
        // Not the service's own refusal (an HTML error page, a redirect): the status says it.
        error = QStringLiteral("HTTP %1").arg(response.Status);
        description = response.Reason.isEmpty() ? Http::StandardReasonPhrase(response.Status).value_or(QString())
                                                 : QString::fromLatin1(response.Reason);
    }
    if (refreshing && NeedsSignIn(error))
        throw AuthenticationRequiredException();
    throw AuthenticationFailedException(QStringLiteral("The sign-in service refused the token request: ") + error
        + QStringLiteral(": ") + (description.isEmpty() ? QStringLiteral("no reason given") : description));
}

BrowserCredential::BrowserCredential(std::optional<SignInRecord> record, SignInOptions options, bool allowInteractive,
    std::shared_ptr<TokenCache> cache, HttpClient& http)
    : record_(std::move(record))
    , options_(std::move(options))
    , allowInteractive_(allowInteractive)
    , cache_(std::move(cache))
    , http_(http)
{
}

AccessToken BrowserCredential::GetToken(const TokenRequestContext& request, CancellationToken token)
{
    static const QRegularExpression tenantChars(QStringLiteral("^[A-Za-z0-9.-]{1,256}$"));
    ThrowIfCancellationRequested(token);
    QString tenant;
    if (!IsBlank(request.TenantId)) {
        tenant = *request.TenantId;
        if (!tenantChars.match(tenant).hasMatch())
            throw ArgumentException(QStringLiteral("TenantId"), QStringLiteral("The tenant id holds characters a tenant never has."));
    }
    QStringList scopeList;
    for (const QString& scope : request.Scopes)
        scopeList.append(scope);
    const QString scopes = scopeList.join(QLatin1Char(' '));
    std::optional<SignInRecord> record = Record();
    if (!record || record->Authority != options_.AuthorityName()) {
        if (!allowInteractive_)
            throw AuthenticationRequiredException();
        record = Authenticate(token);
    }
    const QString chosen = tenant.isEmpty() ? record->TenantId : tenant;
    try {
        return cache_->GetOrRefresh(record->HomeAccountId, chosen + QLatin1Char('\n') + scopes,
            [&] { return Refresh(*record, chosen, scopes, token); }, token);
    } catch (const AuthenticationRequiredException&) {
        if (!allowInteractive_)
            throw;
    }
    record = Authenticate(token);
    const QString again = tenant.isEmpty() ? record->TenantId : tenant;
    return cache_->GetOrRefresh(record->HomeAccountId, again + QLatin1Char('\n') + scopes,
        [&] { return Refresh(*record, again, scopes, token); }, token);
}

std::optional<SignInRecord> BrowserCredential::Record() const
{
    std::lock_guard guard(recordLock_);
    return record_;
}

SignInRecord BrowserCredential::Authenticate(CancellationToken token, const std::function<void(const SignInRecord&)>& keep)
{
    const BrowserSignInResult result = SignInWithBrowser(options_, http_, token);
    const SignInRecord& record = result.Record;
    const std::optional<CachedAccount> previous = cache_->Read(record.HomeAccountId);
    cache_->Save(record.HomeAccountId, {record.Authority, record.ClientId, result.RefreshToken}, false);
    if (keep) {
        try {
            keep(record);
        } catch (...) {
            try {
                cache_->Restore(record.HomeAccountId, previous);
            } catch (const SecureStoreUnavailableException&) {
                // The keyring holds one entry too many, which the next sign-in drops; the
                // failure to report is keep's.
            }
            throw;
        }
    }
    try {
        cache_->KeepOnly(record.HomeAccountId);
    } catch (const SecureStoreUnavailableException&) {
        // The memory is clear already, so no token of another account is handed out.
        Diagnostics::DiagnosticLog::Write(QStringLiteral("SignIn"),
            QStringLiteral("Signed in, but the tokens of the account signed in before could not be removed from the system's "
                           "secure store."));
    }
    std::lock_guard guard(recordLock_);
    record_ = record;
    return record;
}

AccessToken BrowserCredential::Refresh(const SignInRecord& record, const QString& tenant, const QString& scopes,
    CancellationToken token)
{
    const QUrl endpoint = TokenEndpoint(options_, tenant);
    const std::optional<CachedAccount> account = cache_->Read(record.HomeAccountId);
    if (!account || account->Authority != record.Authority)
        throw AuthenticationRequiredException();
    HttpRequest post;
    post.Method = QByteArrayLiteral("POST");
    post.Url = endpoint;
    post.Headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")}};
    post.Body = FormBody({
        {QStringLiteral("client_id"), account->ClientId},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), account->RefreshToken},
        {QStringLiteral("scope"), scopes + QStringLiteral(" offline_access")},
    });
    const TokenAnswer answer = ReadTokenAnswer(http_.Send(std::move(post), token), true);
    if (answer.RefreshToken && !answer.RefreshToken->isEmpty())
        cache_->Rotate(record.HomeAccountId, account->RefreshToken, *answer.RefreshToken);
    return answer.Access;
}

} // namespace Tarnwick::Core::Identity
