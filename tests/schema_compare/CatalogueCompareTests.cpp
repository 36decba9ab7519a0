// Both sample databases read at once from two scripted servers (one SQL login, one Entra)
// and compared: what a user sees after pressing Compare.

#include "core/Async.h"
#include "schema_compare/SchemaComparer.h"
#include "sql/SqlService.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/TestCertificates.h"
#include "support/core/FakeSecretStore.h"
#include "support/tds/ScriptedTdsServer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <future>

namespace {

using namespace Tarnwick;
using namespace Tarnwick::Sql;
using namespace Tarnwick::SchemaCompare;
namespace T = Tarnwick::Testing;
namespace Identity = Tarnwick::Core::Identity;

const QString Token = QStringLiteral("e2e-token-0192");
const QString Password = QStringLiteral("e2e-Pa55!");

class AccountCredential : public Identity::TokenCredential {
public:
    Identity::AccessToken GetToken(const Identity::TokenRequestContext&, Core::CancellationToken) override
    {
        return {Token, QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

TEST(CatalogueCompare, BothDatabasesReadAtOnceAndCompared)
{
    const QByteArray authority = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);

    // Both answers stop at the first catalogue set until both reads stand there.
    auto latch = std::make_shared<T::ScriptedLatch>();
    T::CatalogueScript script;
    script.DelayAtSet = 1;
    script.Latch = latch;
    T::ScriptedTdsServer sourceServer;
    T::ScriptedTdsServer targetServer;
    sourceServer.AddSqlLogin(QStringLiteral("sa"), Password);
    targetServer.AddAccessToken(Token);
    T::ScriptCatalogue(sourceServer, T::CatalogueSample::Load(QStringLiteral("source")), script);
    T::ScriptCatalogue(targetServer, T::CatalogueSample::Load(QStringLiteral("target")), script);

    T::FakeSecretStore store;
    SqlPasswords passwords(store);
    const SqlTarget source{QStringLiteral("localhost,%1").arg(sourceServer.Port()), QStringLiteral("Sales"),
                           SqlSignIn::SqlLogin, false, QStringLiteral("sa")};
    const SqlTarget target{QStringLiteral("localhost,%1").arg(targetServer.Port()), QStringLiteral("Sales"),
                           SqlSignIn::Entra, false, std::nullopt};
    passwords.Set(source.Server, QStringLiteral("sa"), Password, false);
    // The Entra target is on loopback, outside the cloud SQL domains tokens go to by default.
    SqlService service(std::make_shared<AccountCredential>(), passwords, {}, {QStringLiteral("localhost")});

    auto sourceRead = std::async(std::launch::async, [&] { return service.ReadSchema(source, {}); });
    auto targetRead = std::async(std::launch::async, [&] { return service.ReadSchema(target, {}); });
    const bool bothInFlight = latch->WaitForWaiters(2, std::chrono::seconds(20));
    latch->Open();
    EXPECT_TRUE(bothInFlight) << "the two reads did not overlap";
    const auto comparison = SchemaComparer(sourceRead.get(), targetRead.get(), SchemaCompareOptions()).CompareAll();

    QStringList seen;
    for (const auto& object : comparison.Objects)
        seen.append(ToString(object.Kind) + u' ' + object.Name + u' ' + ToString(object.State));
    const QStringList expected = {
        QStringLiteral("Schema dbo Same"),
        QStringLiteral("Schema Graph OnlyInSource"),
        QStringLiteral("Schema Sales Different"),
        QStringLiteral("Schema Staging OnlyInTarget"),
        QStringLiteral("User alice@contoso.com OnlyInSource"),
        QStringLiteral("User app_user Different"),
        QStringLiteral("User CodeSigner OnlyInSource"),
        QStringLiteral("User CORP\\Admins Different"),
        QStringLiteral("User CORP\\Dev OnlyInSource"),
        QStringLiteral("User Data Team OnlyInSource"),
        QStringLiteral("User dbo Same"),
        QStringLiteral("User reporting OnlyInTarget"),
        QStringLiteral("User report_reader OnlyInSource"),
        QStringLiteral("Role Readers Same"),
        QStringLiteral("Role ReportingApp Same"),
        QStringLiteral("Role Writers Different"),
        QStringLiteral("Type dbo.Counter Different"),
        QStringLiteral("Type dbo.OrderLines Different"),
        QStringLiteral("Type dbo.Phone Different"),
        QStringLiteral("Sequence dbo.InvoiceNumbers Different"),
        QStringLiteral("Sequence dbo.OrderNumbers Different"),
        QStringLiteral("Sequence dbo.Tickets OnlyInSource"),
        QStringLiteral("Sequence Sales.Batch OnlyInSource"),
        QStringLiteral("Table dbo.Accounts OnlyInSource"),
        QStringLiteral("Table dbo.AuditLog Same"),
        QStringLiteral("Table dbo.Customers Different"),
        QStringLiteral("Table dbo.Documents OnlyInSource"),
        QStringLiteral("Table dbo.ExternalSales OnlyInSource"),
        QStringLiteral("Table dbo.Prices Same"),
        QStringLiteral("Table dbo.PricesHistory Same"),
        QStringLiteral("Table dbo.Receipts OnlyInSource"),
        QStringLiteral("Table dbo.Regions Same"),
        QStringLiteral("Table dbo.RemoteCustomers OnlyInSource"),
        QStringLiteral("Table dbo.SalesFacts OnlyInSource"),
        QStringLiteral("Table dbo.SessionCache Same"),
        QStringLiteral("Table dbo.Shapes OnlyInSource"),
        QStringLiteral("Table Graph.Knows OnlyInSource"),
        QStringLiteral("Table Graph.Person OnlyInSource"),
        QStringLiteral("Table Sales.Orders Different"),
        QStringLiteral("Table Staging.Imports OnlyInTarget"),
        QStringLiteral("View dbo.vCustomers Different"),
        QStringLiteral("View Sales.vOrderTotals Same"),
        QStringLiteral("Function dbo.ClrHash OnlyInSource"),
        QStringLiteral("Function dbo.ClrSplit OnlyInSource"),
        QStringLiteral("Function dbo.Concat OnlyInSource"),
        QStringLiteral("Function dbo.CustomerName Same"),
        QStringLiteral("Function dbo.OrdersOf Same"),
        QStringLiteral("Function dbo.RecentOrders Same"),
        QStringLiteral("Procedure dbo.ClrExport OnlyInSource"),
        QStringLiteral("Procedure dbo.PlaceOrder Different"),
        QStringLiteral("Procedure dbo.PurgeAudit OnlyInTarget"),
        QStringLiteral("Procedure Sales.ShipOrder OnlyInSource"),
        QStringLiteral("Synonym dbo.Clients Different"),
        QStringLiteral("Synonym Sales.RemoteOrders OnlyInSource"),
        QStringLiteral("Trigger dbo.trClrAudit OnlyInSource"),
        QStringLiteral("Trigger dbo.trCustomersAudit Same"),
        QStringLiteral("Trigger dbo.trCustomersInsteadOf Different"),
        QStringLiteral("Trigger ddlAudit OnlyInSource"),
        QStringLiteral("Trigger Sales.trOrdersNoEvents OnlyInSource"),
    };
    EXPECT_EQ(seen, expected) << seen.join(u'\n').toStdString();
}

// The source sample read as it is and with a vector's dimensions changed and its ledger
// table made an ordinary one: both are differences a user must see.
TEST(CatalogueCompare, AVectorsDimensionsAndALedgerTableAreDifferences)
{
    const QByteArray authority = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    T::FakeSecretStore store;
    SqlPasswords passwords(store);
    SqlService service(nullptr, passwords);
    const auto read = [&](const T::CatalogueSample& sample) {
        T::ScriptedTdsServer server;
        server.AddSqlLogin(QStringLiteral("sa"), Password);
        T::ScriptCatalogue(server, sample);
        const SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()), QStringLiteral("Sales"),
                               SqlSignIn::SqlLogin, false, QStringLiteral("sa")};
        passwords.Set(target.Server, QStringLiteral("sa"), Password, false);
        return service.ReadSchema(target, {});
    };
    const T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
    T::CatalogueSample changed = sample;
    for (T::TdsRow& column : changed.Sets[4])
        if (column[0].Value == T::TdsValue(112).Value && column[2].Value == T::TdsValue("Embedding").Value)
            column[26] = 4;
    for (T::TdsRow& table : changed.Sets[3])
        if (table[2].Value == T::TdsValue("Accounts").Value)
            table[18] = QStringLiteral("NON_LEDGER_TABLE");

    const auto comparison = SchemaComparer(read(sample), read(changed), SchemaCompareOptions()).CompareAll();
    const auto changesOf = [&](const char* table) {
        QStringList texts;
        for (const auto& object : comparison.Objects)
            if (object.Name == QString::fromLatin1(table)) {
                EXPECT_EQ(object.State, ObjectState::Different) << table;
                for (const SchemaChange& change : object.Changes)
                    texts << change.What + u'|' + change.Source.value_or(QString()) + u'|' + change.Target.value_or(QString());
            }
        return texts.join(u'\n');
    };
    const QString shapes = changesOf("dbo.Shapes");
    EXPECT_TRUE(shapes.contains(QStringLiteral("vector(3)")) && shapes.contains(QStringLiteral("vector(4)")))
        << shapes.toStdString();
    EXPECT_EQ(changesOf("dbo.Accounts"), QStringLiteral("Ledger|UPDATABLE_LEDGER_TABLE|"));
}

} // namespace
