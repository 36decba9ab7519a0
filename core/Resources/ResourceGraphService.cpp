#include "core/Resources/ResourceGraphService.h"

#include "core/Async.h"
#include "core/Http/StatusPhrase.h"
#include "core/PeerText.h"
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
    // query going for ever; one that sends pages of megabytes, or of millions of rows,
    // would fill the memory first.
    QSet<QString> seen;
    int pages = 0;
    qsizetype bytes = 0;
    while (true) {
        ++pages;
        ThrowIfCancellationRequested(token);
        Page page;
        try {
            page = co_await ReadPageAsync(request, access.Token, MaxRows - qsizetype(rows.size()), token);
        } catch (const ResourceGraphJsonContext::TooManyRows&) {
            static_assert(MaxRows == 1'000'000);
            throw Exception(QStringLiteral("Resource Graph sent more than 1,000,000 rows, so the query stopped."));
        }
        bytes += page.Bytes;
        if (bytes > MaxBytes)
            throw Exception(QStringLiteral("Resource Graph sent more than %1 MB, so the query stopped.").arg(MaxBytes >> 20));
        std::vector<Json>& data = page.Response.Data;
        rows.insert(rows.end(), std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
        const OptionalText& skipToken = page.Response.SkipToken;
        if (IsNullOrEmpty(skipToken))
            break;
        if (seen.contains(*skipToken))
            throw Exception(QStringLiteral("Resource Graph sent a page it had sent before, so the query stopped."));
        if (pages == MaxPages)
            throw Exception(QStringLiteral("Resource Graph sent more than %1 pages, so the query stopped.").arg(MaxPages));
        seen.insert(*skipToken);
        request.Options.SkipToken = skipToken;
    }
    co_return rows;
}

QCoro::Task<ResourceGraphResponse> ResourceGraphService::GetPageAsync(ResourceGraphRequest request, QString accessToken, CancellationToken token)
{
    Page page = co_await ReadPageAsync(std::move(request), std::move(accessToken), MaxRows, token);
    co_return std::move(page.Response);
}

QCoro::Task<ResourceGraphService::Page> ResourceGraphService::ReadPageAsync(ResourceGraphRequest request, QString accessToken,
    qsizetype rowLimit, CancellationToken token)
{
    HttpRequest sent;
    sent.Method = QByteArrayLiteral("POST");
    sent.Url = QUrl(endpoint_ + QStringLiteral("/providers/Microsoft.ResourceGraph/resources?api-version=2022-10-01"));
    sent.Headers = {
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")},
    };
    sent.Body = ResourceGraphJsonContext::Write(request);
    HttpResponse response = co_await client_.SendAsync(std::move(sent), token);
    // Parsed on the pool, never in the window's event loop: a body may be 16 MB.
    // Named before the await: GCC 12 destroys a temporary closure in a co_await twice.
    auto read = [response = std::move(response), rowLimit](CancellationToken) {
        if (response.Status < 200 || response.Status > 299)
            throw Refusal(response);
        std::optional<ResourceGraphResponse> page;
        if (!response.Body.trimmed().isEmpty())
            page = ResourceGraphJsonContext::ReadResponse(response.Body, rowLimit);
        if (!page)
            throw Exception(QStringLiteral("Resource Graph returned an empty response."));
        return Page{std::move(*page), response.Body.size()};
    };
    co_return co_await RunOnPoolAsync(std::move(read), token);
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
            // The service's own words, cut: an answer may be megabytes.
            const OptionalText code = JsonText::GetText(*error, "code");
            const OptionalText message = JsonText::GetText(*error, "message");
            const OptionalText shortCode = code ? OptionalText(CutText(*code, 100)) : std::nullopt;
            return {ValueOr(shortCode) + QStringLiteral(": ") + CutText(ValueOr(message), MaxErrorLength), shortCode};
        }
    }
    if (!response.Reason.isEmpty())
        return {CutText(QString::fromUtf8(response.Reason), MaxErrorLength), std::nullopt};
    return {Http::StandardReasonPhrase(response.Status).value_or(QStringLiteral("Unknown error")), std::nullopt};
}

} // namespace Tarnwick::Core::Resources
