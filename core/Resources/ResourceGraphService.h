#pragma once

#include "core/HttpClient.h"
#include "core/Identity/TokenCredential.h"
#include "core/RequestFailedException.h"
#include "core/Resources/IResourceGraphService.h"
#include "core/Resources/ResourceGraphJson.h"

#include <memory>

namespace Tarnwick::Core::Resources {

// Runs Azure Resource Graph queries with the signed-in account's token: one token per
// query, asked for the management endpoint's default scope, used for every page. A page
// token that comes a second time, more than MaxPages pages, or pages that together pass
// MaxBytes or MaxRows end the query with a failure.
class ResourceGraphService : public IResourceGraphService {
public:
    static QString DefaultEndpoint() { return QStringLiteral("https://management.azure.com"); }
    // The most pages one query follows (of up to 1000 rows each).
    static constexpr int MaxPages = 1000;
    // The most one query reads over all its pages: far more than the databases of any
    // account (about 600 bytes each), little enough that a service that keeps sending
    // cannot fill the memory. The rows are counted as they are parsed, so that a page
    // of millions of empty rows is stopped before it is built.
    static constexpr qsizetype MaxBytes = 64 * 1024 * 1024;
    static constexpr qsizetype MaxRows = qsizetype(MaxPages) * 1000;
    // How much of a refusal's text a failure quotes.
    static constexpr qsizetype MaxErrorLength = 300;

    // client none: HttpClient::Shared().
    explicit ResourceGraphService(std::shared_ptr<Identity::TokenCredential> credential, QString endpoint = DefaultEndpoint(),
        HttpClient* client = nullptr);

    QCoro::Task<std::vector<Json>> QueryAsync(QString query, OptionalText tenantId, CancellationToken token) override;

    // One page. A status outside 200-299 fails with RequestFailedException; a JSON null
    // or empty body with "Resource Graph returned an empty response.". The body is read
    // on the pool: a page may be 16 MB.
    QCoro::Task<ResourceGraphResponse> GetPageAsync(ResourceGraphRequest request, QString accessToken, CancellationToken token);
    // The failure of a page answered with a status outside 200-299: "Resource Graph
    // query failed (<status>): " and the error text, with the service's code.
    static RequestFailedException Refusal(const HttpResponse& response);
    // The error text of a failed answer: the service's "code: message", else the
    // reason phrase (the status's standard one when the server sent none), else
    // "Unknown error"; and the service's code when it sent one. Each is cut to a few
    // hundred characters.
    static std::pair<QString, OptionalText> ReadError(const HttpResponse& response);

private:
    struct Page {
        ResourceGraphResponse Response;
        qsizetype Bytes = 0;
    };
    QCoro::Task<Page> ReadPageAsync(ResourceGraphRequest request, QString accessToken, qsizetype rowLimit, CancellationToken token);

    std::shared_ptr<Identity::TokenCredential> credential_;
    QString endpoint_;
    HttpClient& client_;
};

} // namespace Tarnwick::Core::Resources
