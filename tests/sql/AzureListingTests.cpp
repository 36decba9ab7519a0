// The Azure listing of the SQL service against a loopback Resource Graph. (The scripted
// TDS server's kit is not included here: this file speaks HTTP only.)

#include "core/Async.h"
#include "core/Exception.h"
#include "core/Resources/ResourceGraphService.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"
#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace {

using namespace Tarnwick;
using namespace Tarnwick::Sql;
namespace T = Tarnwick::Testing;
namespace Identity = Tarnwick::Core::Identity;

const QByteArray GraphPath = "/providers/Microsoft.ResourceGraph/resources";

class GraphCredential : public Identity::TokenCredential {
public:
    Identity::AccessToken GetToken(const Identity::TokenRequestContext&, Core::CancellationToken) override
    {
        return {QStringLiteral("canary-graph-4410"), QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

struct Listing {
    Listing(std::shared_ptr<Identity::TokenCredential> credential)
        : passwords(store)
        , service(std::move(credential), passwords, [this](std::shared_ptr<Identity::TokenCredential> c) {
            ++clientsMade;
            return std::make_unique<Core::Resources::ResourceGraphService>(
                std::move(c), graph.Url(QString()).toString(), &T::TestHttpClient());
        })
    {
    }
    T::LoopbackHttpsServer graph;
    T::FakeSecretStore store;
    SqlPasswords passwords;
    std::atomic<int> clientsMade = 0;
    SqlService service;
};

T::ScriptedResponse Page(const char* data, const char* skipToken = nullptr)
{
    QByteArray body = QByteArray("{\"totalRecords\":9,\"data\":") + data;
    if (skipToken)
        body += QByteArray(",\"$skipToken\":\"") + skipToken + '"';
    return T::ScriptedResponse::Json(200, "OK", body + '}');
}

TEST(AzureListing, ListsEveryPageAndFillsWhatTheCloudLeftOut)
{
    Listing l(std::make_shared<GraphCredential>());
    std::atomic<int> page = 0;
    l.graph.On("POST", GraphPath, [&](const T::RecordedRequest&) {
        if (page++ == 0)
            return Page(R"([{"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/alpha/databases/Sales",
                "name":"Sales","serverName":"alpha","serverHost":"alpha.database.windows.net","location":"westeurope",
                "resourceGroup":"rg","subscriptionId":"s1","subscriptionName":"Prod","tenantId":"t1","serviceObjective":"S0"}])",
                        "next");
        return Page(R"([
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/SERVERS/Beta/databases/Hr","name":"Hr",
             "location":42,"resourceGroup":null},
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/gamma/databases/Ops","name":"Ops",
             "serverName":"gamma"},
            {"id":"/subscriptions/s1/whatever","name":"Orphan"}])");
    });
    const auto databases = Core::WaitFor(l.service.GetAzureDatabasesAsync(QStringLiteral("t1"), {}));
    ASSERT_EQ(databases.size(), 3);
    EXPECT_EQ(databases[0],
              (SqlDatabaseInfo{QStringLiteral("alpha.database.windows.net"), QStringLiteral("alpha"),
                               QStringLiteral("Sales"), QStringLiteral("westeurope"), QStringLiteral("rg"),
                               QStringLiteral("s1"), QStringLiteral("Prod"), QStringLiteral("t1"), QStringLiteral("S0"),
                               QStringLiteral("/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/"
                                              "alpha/databases/Sales")}));
    EXPECT_EQ(databases[1].ServerName, QStringLiteral("Beta"));
    EXPECT_EQ(databases[1].Server, QStringLiteral("Beta") + SqlService::AzureSqlServerSuffix);
    EXPECT_EQ(databases[1].Location, QString());
    EXPECT_EQ(databases[1].ResourceGroup, QString());
    EXPECT_EQ(databases[2].Server, QStringLiteral("gamma.database.windows.net"));

    const auto requests = l.graph.Requests();
    ASSERT_EQ(requests.size(), 2);
    const auto body = Core::JsonText::Parse(requests[0].Body);
    EXPECT_EQ(QString::fromStdString(body.at("query").get<std::string>()), SqlService::AzureDatabasesQuery);
}

TEST(AzureListing, TheQueryIsTheSevenLinesOfTheListing)
{
    const QStringList lines = SqlService::AzureDatabasesQuery.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("resources"));
    EXPECT_EQ(lines[1], QStringLiteral(R"(| where type =~ "microsoft.sql/servers/databases" and name !~ "master")"));
    EXPECT_EQ(lines[2], QStringLiteral(R"(| extend serverId = tolower(tostring(split(id, "/databases/")[0])))"));
    EXPECT_EQ(lines[3], QStringLiteral(R"(| join kind=leftouter (resources | where type =~ "microsoft.sql/servers" | project serverId = tolower(id), serverName = name, serverHost = tostring(properties.fullyQualifiedDomainName)) on serverId)"));
    EXPECT_EQ(lines[4], QStringLiteral(R"(| join kind=leftouter (resourcecontainers | where type =~ "microsoft.resources/subscriptions" | project subscriptionId, subscriptionName = name) on subscriptionId)"));
    EXPECT_EQ(lines[5], QStringLiteral(R"(| project id, name, serverName, serverHost, location, resourceGroup, subscriptionId, subscriptionName, tenantId, serviceObjective = tostring(properties.currentServiceObjectiveName))"));
    EXPECT_EQ(lines[6], QStringLiteral("| order by serverName asc, name asc"));
}

TEST(AzureListing, WithoutAnAccountNothingIsSentAndTheNextCallTriesAgain)
{
    Listing l(nullptr);
    l.graph.On("POST", GraphPath, Page("[]"));
    try {
        Core::WaitFor(l.service.GetAzureDatabasesAsync(std::nullopt, {}));
        FAIL() << "listed without an account";
    } catch (const Core::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Sign in to Tarnwick first. Entra sign-in to SQL and listing Azure databases need it."));
    }
    EXPECT_THROW(Core::WaitFor(l.service.GetAzureDatabasesAsync(std::nullopt, {})), Core::InvalidOperationException);
    EXPECT_EQ(l.clientsMade, 0);
    EXPECT_TRUE(l.graph.Requests().isEmpty());
}

// A Resource Graph that answers at once with no rows, so racing threads meet only on the
// making of the client.
class EmptyGraph : public Core::Resources::IResourceGraphService {
public:
    QCoro::Task<std::vector<Core::Json>> QueryAsync(QString, Core::OptionalText, Core::CancellationToken) override
    {
        co_return std::vector<Core::Json>();
    }
};

TEST(AzureListing, RacingFirstCallsMakeOneClient)
{
    T::FakeSecretStore store;
    SqlPasswords passwords(store);
    std::atomic<int> made = 0;
    SqlService service(std::make_shared<GraphCredential>(), passwords, [&](std::shared_ptr<Identity::TokenCredential>) {
        ++made;
        // Widen the window in which a second caller could slip in.
        QThread::msleep(50);
        return std::make_unique<EmptyGraph>();
    });
    QList<QFuture<qsizetype>> racers;
    for (int i = 0; i < 6; ++i)
        racers.append(QtConcurrent::run([&] { return Core::WaitFor(service.GetAzureDatabasesAsync(std::nullopt, {})).size(); }));
    for (auto& racer : racers)
        EXPECT_EQ(racer.result(), 0);
    EXPECT_EQ(made, 1);
}

TEST(AzureListing, ServerNamesFromIdsAndTextMembers)
{
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/providers/Microsoft.Sql/SERVERS/Sql01/databases/d")),
              QStringLiteral("Sql01"));
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/servers/tail")), QStringLiteral("tail"));
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/databases/d")), QString());
    const auto row = Core::JsonText::Parse(R"({"a":"x","n":1,"z":null,"o":{"a":"y"}})");
    EXPECT_EQ(SqlService::GetText(row, "a"), QStringLiteral("x"));
    for (const char* name : {"n", "z", "o", "missing"})
        EXPECT_EQ(SqlService::GetText(row, name), QString()) << name;
}

} // namespace
