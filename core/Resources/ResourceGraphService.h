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
// token that comes a second time, or more than MaxPages pages, ends the query with a
// failure.
class ResourceGraphService : public IResourceGraphService {
public:
    static QString DefaultEndpoint() { return QStringLiteral("https://management.azure.com"); }
    // The most pages one query follows (of up to 1000 rows each).
    static constexpr int MaxPages = 1000;

    // client none: HttpClient::Shared().
    explicit ResourceGraphService(std::shared_ptr<Identity::TokenCredential> credential, QString endpoint = DefaultEndpoint(),
        HttpClient* client = nullptr);

    QCoro::Task<std::vector<Json>> QueryAsync(QString query, OptionalText tenantId, CancellationToken token) override;

    // One page. A status outside 200-299 fails with RequestFailedException; a JSON null
    // or empty body with "Resource Graph returned an empty response.".
    QCoro::Task<ResourceGraphResponse> GetPageAsync(ResourceGraphRequest request, QString accessToken, CancellationToken token);
    // The failure of a page answered with a status outside 200-299: "Resource Graph
    // query failed (<status>): " and the error text, with the service's code.
    static RequestFailedException Refusal(const HttpResponse& response);
    // The error text of a failed answer: the service's "code: message", else the
    // reason phrase (the status's standard one when the server sent none), else
    // "Unknown error"; and the service's code when it sent one.
    static std::pair<QString, OptionalText> ReadError(const HttpResponse& response);

private:
    std::shared_ptr<Identity::TokenCredential> credential_;
    QString endpoint_;
    HttpClient& client_;
};

} // namespace Tarnwick::Core::Resources
