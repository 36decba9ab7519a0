// A Resource Graph query of 20 pages of 1,000 rows (about 1 KB each) from a loopback
// HTTPS server: token, 20 requests, parsing and collecting every row. Goal: at most 1 s.
#include "core/Async.h"
#include "core/Resources/ResourceGraphService.h"

#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"

#include "QtBenchmarkMain.h"
#include <benchmark/benchmark.h>

namespace {

using Tarnwick::Core::Json;
using Tarnwick::Testing::LoopbackHttpsServer;
using Tarnwick::Testing::RecordedHttpRequest;
using Tarnwick::Testing::HttpScriptedResponse;

class FixedToken : public Tarnwick::Core::Identity::TokenCredential {
public:
    Tarnwick::Core::Identity::AccessToken GetToken(const Tarnwick::Core::Identity::TokenRequestContext&, Tarnwick::Core::CancellationToken) override
    {
        return {QStringLiteral("bench-token"), QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

constexpr int Pages = 20;
constexpr int RowsPerPage = 1000;

// The pages, made once: a row of about 1 KB, as the database listing's rows look.
QList<QByteArray> MakePages()
{
    QList<QByteArray> pages;
    const std::string padding(760, 'x');
    for (int page = 0; page < Pages; ++page) {
        Json data = Json::array();
        for (int row = 0; row < RowsPerPage; ++row) {
            const std::string n = std::to_string(page * RowsPerPage + row);
            data.push_back(Json{{"id", "/subscriptions/0000/resourceGroups/rg/providers/Microsoft.Sql/servers/srv" + n + "/databases/db" + n},
                {"name", "db" + n}, {"serverName", "srv" + n}, {"serverHost", "srv" + n + ".database.windows.net"},
                {"location", "westeurope"}, {"resourceGroup", "rg"}, {"subscriptionId", "0000"},
                {"subscriptionName", "Bench"}, {"tenantId", "1111"}, {"serviceObjective", "S0"}, {"note", padding}});
        }
        Json root{{"data", data}};
        if (page + 1 < Pages)
            root["$skipToken"] = "page" + std::to_string(page + 1);
        pages.append(QByteArray::fromStdString(root.dump()));
    }
    return pages;
}

void ResourceGraphTwentyPages(benchmark::State& state)
{
    const QList<QByteArray> pages = MakePages();
    LoopbackHttpsServer server;
    server.On("POST", "/providers/Microsoft.ResourceGraph/resources", [&pages](const RecordedHttpRequest& request) {
        const std::string skip = Json::parse(request.Body.toStdString())["options"].value("$skipToken", "page0");
        return HttpScriptedResponse::Json(200, "OK", pages.value(std::stoi(skip.substr(4))));
    });
    Tarnwick::Core::Resources::ResourceGraphService service(std::make_shared<FixedToken>(), server.Url(QString()).toString(),
        &Tarnwick::Testing::TestHttpClient());
    for (auto _ : state) {
        const auto rows = Tarnwick::Core::WaitFor(service.QueryAsync(QStringLiteral("resources"), std::nullopt, {}));
        if (rows.size() != size_t(Pages * RowsPerPage))
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * Pages * RowsPerPage);
}
BENCHMARK(ResourceGraphTwentyPages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInQtApplication(argc, argv);
}
