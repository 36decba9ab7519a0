#include "core/Resources/ResourceGraphService.h"

#include "core/Async.h"
#include "core/Http/StatusPhrase.h"
#include "core/RequestFailedException.h"

#include <QSet>

namespace Tarnwick::Core::Resources {

ResourceGraphService::ResourceGraphService(std::shared_ptr<Identity::TokenCredential> credential, QString endpoint, HttpClient* client)
    : credential_(std::move(credential))
    , endpoint_(std::move(endpoint))
    , client_(client ? *client : HttpClient::Shared())
{
    while (endpoint_.endsWith(QLatin1Char('/')))
        endpoint_.chop(1);
}

QCoro::Task<std::vector<Json>> ResourceGraphService::QueryAsync(QString query, OptionalText tenantId, CancellationToken token)
{
    const Identity::TokenRequestContext scope{{endpoint_ + QStringLiteral("/.default")}, tenantId};
    // The credential blocks (it may run az or a token request), so it runs on the pool.
    // The work is a named local: GCC 12 destroys a temporary argument of a co_await
    // expression twice.
    auto getToken = [credential = credential_, scope](CancellationToken stop) { return credential->GetToken(scope, stop); };
    const Identity::AccessToken access = co_await RunOnPoolAsync(std::move(getToken), token);

    ResourceGraphRequest request;
    request.Query = query;
    std::vector<Json> rows;
    // A service that sends a page token again, or pages without end, would keep the
    // query going for ever.
    QSet<QString> seen;
    int pages = 0;
    while (true) {
        ++pages;
        ThrowIfCancellationRequested(token);
        ResourceGraphResponse page = co_await GetPageAsync(request, access.Token, token);
        rows.insert(rows.end(), std::make_move_iterator(page.Data.begin()), std::make_move_iterator(page.Data.end()));
        if (IsNullOrEmpty(page.SkipToken))
            break;
        if (seen.contains(*page.SkipToken))
            throw Exception(QStringLiteral("Resource Graph sent a page it had sent before, so the query stopped."));
        if (pages == MaxPages)
            throw Exception(QStringLiteral("Resource Graph sent more than %1 pages, so the query stopped.").arg(MaxPages));
        seen.insert(*page.SkipToken);
        request.Options.SkipToken = page.SkipToken;
    }
    co_return rows;
}

QCoro::Task<ResourceGraphResponse> ResourceGraphService::GetPageAsync(ResourceGraphRequest request, QString accessToken, CancellationToken token)
{
    HttpRequest sent;
    sent.Method = QByteArrayLiteral("POST");
    sent.Url = QUrl(endpoint_ + QStringLiteral("/providers/Microsoft.ResourceGraph/resources?api-version=2022-10-01"));
    sent.Headers = {
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")},
    };
    sent.Body = ResourceGraphJsonContext::Write(request);
    const HttpResponse response = co_await client_.SendAsync(std::move(sent), token);
    if (response.Status < 200 || response.Status > 299)
        throw Refusal(response);
    std::optional<ResourceGraphResponse> page;
    if (!response.Body.trimmed().isEmpty())
        page = ResourceGraphJsonContext::ReadResponse(response.Body);
    if (!page)
        throw Exception(QStringLiteral("Resource Graph returned an empty response."));
    co_return std::move(*page);
}

RequestFailedException ResourceGraphService::Refusal(const HttpResponse& response)
{
    const auto [text, code] = ReadError(response);
    return RequestFailedException(response.Status,
        QStringLiteral("Resource Graph query failed (") + QString::number(response.Status) + QStringLiteral("): ") + text, code);
}

std::pair<QString, OptionalText> ResourceGraphService::ReadError(const HttpResponse& response)
{
    const Json root = Json::parse(response.Body.constData(), response.Body.constData() + response.Body.size(), nullptr, false);
    if (root.is_object()) {
        if (const auto error = root.find("error"); error != root.end()) {
            const OptionalText code = JsonText::GetText(*error, "code");
            const OptionalText message = JsonText::GetText(*error, "message");
            return {ValueOr(code) + QStringLiteral(": ") + ValueOr(message), code};
        }
    }
    if (!response.Reason.isEmpty())
        return {QString::fromUtf8(response.Reason), std::nullopt};
    return {Http::StandardReasonPhrase(response.Status).value_or(QStringLiteral("Unknown error")), std::nullopt};
}

} // namespace Tarnwick::Core::Resources
