#pragma once

#include "core/Identity/TokenCredential.h"
#include "core/Json.h"
#include "core/Resources/IResourceGraphService.h"
#include "sql/ISqlService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlTarget.h"
#include "sql/tds/TdsConnectionString.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace Tarnwick::Sql {

// The one way the system reaches a database: opens connections with the target's
// sign-in (logging each opening), tests targets, reads schemas and lists databases. No
// connection is left open after a failure; only Open hands one to its caller.
class SqlService : public ISqlService {
public:
    // The DNS suffix of Azure SQL Database servers in the public cloud: a server listed
    // without a host name gets it, and a target named with it cannot be backed up.
    static inline const QString AzureSqlServerSuffix = QStringLiteral(".database.windows.net");

    // The Azure listing's Resource Graph query.
    static const QString AzureDatabasesQuery;
    static const QString TestQuery;
    static const QString ServerDatabasesQuery;

    // Makes the Resource Graph client over the account's credential at the first listing.
    using ResourceGraphFactory = std::function<std::unique_ptr<Core::Resources::IResourceGraphService>(
        std::shared_ptr<Core::Identity::TokenCredential>)>;

    // credential: the signed-in account's, for Entra targets and the Azure listing, or
    // none. factory none: the Resource Graph client of the public cloud. tokenHosts: the
    // host-name suffixes Entra tokens may be sent to; empty keeps the client's own list,
    // the cloud SQL domains (tests on loopback add their host here).
    SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords& passwords,
               ResourceGraphFactory factory = {}, QList<QString> tokenHosts = {});

    QCoro::Task<QList<SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                Core::CancellationToken cancel) override;
    QStringList GetServerDatabases(const SqlTarget& target, Core::CancellationToken cancel) override;
    SqlConnectionReport Test(const SqlTarget& target, Core::CancellationToken cancel) override;
    std::unique_ptr<SqlConnection> Open(const SqlTarget& target, Core::CancellationToken cancel) override;
    Schema::DatabaseSchema ReadSchema(const SqlTarget& target, Core::CancellationToken cancel) override;

    // The keys every connection of the system is opened with, in the client's own
    // connection-string type, which alone quotes and parses the text. No user, password
    // or token ever enters it: those travel beside the connection string. A blank server
    // or database fails with an argument error naming "Target.Server" or
    // "Target.Database" (the server is checked first). The certificate goes unchecked
    // only where CloudSqlHosts::TrustsCertificate allows it.
    static Tds::TdsConnectionString BuildConnectionString(const SqlTarget& target);
    // The target as the SQL log lines name it, such as
    // "Sales on sql01 with Windows sign-in, trusting its certificate".
    static QString Describe(const SqlTarget& target);

    // A token for the resource's default scope from the credential, in the authority's
    // tenant (none: the credential's home tenant). The credential's failures pass on.
    static SqlAccessToken GetAccessToken(Core::Identity::TokenCredential& credential, const QString& resource,
                                         const QString& authority, Core::CancellationToken cancel);
    // The tenant an authority URL names; none for "common", "organizations", no path or
    // a text that is not an absolute URL.
    static Core::OptionalText TenantFromAuthority(const Core::OptionalText& authority);
    // The server part of a database's resource id ("/servers/" found ignoring case), or "".
    static QString ServerNameFromId(const QString& id);
    // The named member when it is a JSON string, else "".
    static QString GetText(const Core::Json& row, const char* name);

private:
    // What SQL Server's refusal of a login (18456) says about a SQL login's password.
    enum class Refusal {
        // The password is wrong: it is forgotten and asked for again.
        WrongPassword,
        // Nothing: the database opened is not the user's own (master, for the listing),
        // where a user of a contained database is refused whatever its password.
        NotAboutThePassword,
    };
    std::unique_ptr<SqlConnection> Open(const SqlTarget& target, Core::CancellationToken cancel, Refusal refusal);
    SqlCredential CreateLoginCredential(const SqlTarget& target);
    std::shared_ptr<Core::Identity::TokenCredential> GetCredential() const;
    Core::Resources::IResourceGraphService& ResourceGraph();

    std::shared_ptr<Core::Identity::TokenCredential> credential_;
    SqlPasswords& passwords_;
    ResourceGraphFactory factory_;
    QList<QString> tokenHosts_;
    std::mutex graphLock_;
    std::unique_ptr<Core::Resources::IResourceGraphService> graph_;
};

} // namespace Tarnwick::Sql
