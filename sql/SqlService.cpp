#include "sql/SqlService.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Exception.h"
#include "core/Resources/ResourceGraphService.h"
#include "core/Text.h"
#include "sql/CloudSqlHosts.h"
#include "sql/SqlCommand.h"
#include "sql/SqlDataReader.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/schema/SchemaReader.h"

#include <QUrl>
#include <chrono>
#include <cmath>

namespace Tarnwick::Sql {

namespace {

const QString Area = QStringLiteral("Sql");
constexpr int RefusedLogin = 18456;

// Authority path segments that name no tenant.
bool NamesNoTenant(const QString& segment)
{
    return segment.isEmpty() || Core::OrdinalIgnoreCase::Equals(segment, u"common")
        || Core::OrdinalIgnoreCase::Equals(segment, u"organizations");
}

QString Milliseconds(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return QString::number(static_cast<qint64>(std::llround(elapsed.count())));
}

} // namespace

const QString SqlService::AzureDatabasesQuery = QStringLiteral(
    "resources\n"
    "| where type =~ \"microsoft.sql/servers/databases\" and name !~ \"master\"\n"
    "| extend serverId = tolower(tostring(split(id, \"/databases/\")[0]))\n"
    "| join kind=leftouter (resources | where type =~ \"microsoft.sql/servers\" | project serverId = tolower(id), "
    "serverName = name, serverHost = tostring(properties.fullyQualifiedDomainName)) on serverId\n"
    "| join kind=leftouter (resourcecontainers | where type =~ \"microsoft.resources/subscriptions\" | project "
    "subscriptionId, subscriptionName = name) on subscriptionId\n"
    "| project id, name, serverName, serverHost, location, resourceGroup, subscriptionId, subscriptionName, tenantId, "
    "serviceObjective = tostring(properties.currentServiceObjectiveName)\n"
    "| order by serverName asc, name asc");

const QString SqlService::TestQuery = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS nvarchar(128)), "
    "SUSER_SNAME(), DB_NAME()");

const QString SqlService::ServerDatabasesQuery = QStringLiteral(
    "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
    "N'model', N'msdb') ORDER BY name");

SqlService::SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords& passwords,
                       ResourceGraphFactory factory, QList<QString> tokenHosts)
    : credential_(std::move(credential))
    , passwords_(passwords)
    , factory_(std::move(factory))
    , tokenHosts_(std::move(tokenHosts))
{
    if (!factory_)
        factory_ = [](std::shared_ptr<Core::Identity::TokenCredential> c) {
            return std::make_unique<Core::Resources::ResourceGraphService>(std::move(c));
        };
}

std::shared_ptr<Core::Identity::TokenCredential> SqlService::GetCredential() const
{
    if (!credential_)
        throw Core::InvalidOperationException(
            QStringLiteral("Sign in to Tarnwick first. Entra sign-in to SQL and listing Azure databases need it."));
    return credential_;
}

SqlCredential SqlService::CreateLoginCredential(const SqlTarget& target)
{
    if (Core::IsNullOrWhiteSpace(target.UserName))
        throw Core::ArgumentException(QStringLiteral("Target"), QStringLiteral("A SQL login needs a user name."));
    const Core::OptionalText password = passwords_.Get(target.Server, *target.UserName);
    if (!password)
        throw SqlPasswordRequiredException(target.Server.trimmed(), target.UserName->trimmed(), false);
    return SqlCredential{target.UserName->trimmed(), *password};
}

std::unique_ptr<SqlConnection> SqlService::Open(const SqlTarget& target, Core::CancellationToken cancel)
{
    return Open(target, cancel, Refusal::WrongPassword);
}

std::unique_ptr<SqlConnection> SqlService::Open(const SqlTarget& target, Core::CancellationToken cancel,
                                                Refusal refusal)
{
    auto connection = std::make_unique<SqlConnection>(BuildConnectionString(target));
    std::optional<SqlCredential> credential;
    switch (target.SignIn) {
    case SqlSignIn::Entra:
        if (!tokenHosts_.isEmpty())
            connection->SetTokenHostSuffixes(tokenHosts_);
        connection->SetAccessTokenCallback(
            [credential = GetCredential()](const SqlTokenRequest& request, const std::stop_token& stop) {
                return GetAccessToken(*credential, request.Resource, request.Authority, stop);
            });
        break;
    case SqlSignIn::SqlLogin:
        credential = CreateLoginCredential(target);
        connection->SetCredential(*credential);
        break;
    default:
        break;
    }

    const auto start = std::chrono::steady_clock::now();
    try {
        connection->Open(cancel);
    } catch (const SqlServerException& e) {
        // Only a refusal that comes first is about the password: a login that failed for
        // another reason first (4060, no such database) keeps it.
        if (refusal == Refusal::NotAboutThePassword && e.Number() == RefusedLogin) {
            Core::Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("Opening ") + Describe(target)
                                                              + QStringLiteral(": SQL Server refused the login (18456)"));
            const std::exception_ptr refused = std::current_exception();
            connection.reset();
            throw Core::InvalidOperationException(
                QStringLiteral("SQL Server refused the login for the master database of ") + target.Server.trimmed()
                    + QStringLiteral(", so the server's databases cannot be listed: the password may be wrong, or the "
                                     "login may be a user of one database only, which master does not let in."),
                refused);
        }
        if (target.SignIn == SqlSignIn::SqlLogin && e.Number() == RefusedLogin) {
            Core::Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("Opening ") + Describe(target)
                                                              + QStringLiteral(": SQL Server refused the login's password (18456)"));
            const std::exception_ptr refusal = std::current_exception();
            connection.reset();
            try {
                passwords_.ForgetRefused(target.Server, *target.UserName, credential->Password);
            } catch (const Core::Exception&) {
                // The memory copy is gone; a store that cannot be reached keeps nothing we can reach either.
            }
            throw SqlPasswordRequiredException(target.Server.trimmed(), target.UserName->trimmed(), true, refusal);
        }
        Core::Diagnostics::DiagnosticLog::Error(Area, QStringLiteral("Opening ") + Describe(target) + QStringLiteral(" after ")
                                                          + Milliseconds(start) + QStringLiteral(" ms"),
                                                std::current_exception());
        connection.reset();
        throw;
    } catch (...) {
        Core::Diagnostics::DiagnosticLog::Error(Area, QStringLiteral("Opening ") + Describe(target) + QStringLiteral(" after ")
                                                          + Milliseconds(start) + QStringLiteral(" ms"),
                                                std::current_exception());
        connection.reset();
        throw;
    }
    Core::Diagnostics::DiagnosticLog::Write(Area, QStringLiteral("Opened ") + Describe(target) + QStringLiteral(" in ")
                                                      + Milliseconds(start) + QStringLiteral(" ms, SQL Server ")
                                                      + connection->ServerVersion());
    return connection;
}

SqlConnectionReport SqlService::Test(const SqlTarget& target, Core::CancellationToken cancel)
{
    auto connection = Open(target, cancel);
    SqlCommand command(*connection, TestQuery);
    command.SetAnswerBudget(SqlAnswerBudget::Listing());
    auto reader = command.ExecuteReader(cancel);
    reader->Read();
    const auto text = [&](int i) { return reader->IsNull(i) ? QString() : reader->GetString(i); };
    return SqlConnectionReport{target.Server, reader->IsNull(3) ? target.Database : reader->GetString(3), text(2),
                               text(0), text(1)};
}

Schema::DatabaseSchema SqlService::ReadSchema(const SqlTarget& target, Core::CancellationToken cancel)
{
    auto connection = Open(target, cancel);
    return Schema::SchemaReader::Read(*connection, cancel);
}

QStringList SqlService::GetServerDatabases(const SqlTarget& target, Core::CancellationToken cancel)
{
    SqlTarget master = target;
    master.Database = QStringLiteral("master");
    // A user of a contained database (usual on Azure SQL Database) is refused by master
    // with the password its own database accepts: that refusal must not cost the saved
    // password.
    auto connection = Open(master, cancel, Refusal::NotAboutThePassword);
    SqlCommand command(*connection, ServerDatabasesQuery);
    command.SetAnswerBudget(SqlAnswerBudget::Listing());
    auto reader = command.ExecuteReader(cancel);
    QStringList names;
    while (reader->Read())
        names.append(reader->GetString(0));
    return names;
}

Core::Resources::IResourceGraphService& SqlService::ResourceGraph()
{
    // Racing first listings make one client between them.
    std::lock_guard lock(graphLock_);
    if (!graph_)
        graph_ = factory_(GetCredential());
    return *graph_;
}

QCoro::Task<QList<SqlDatabaseInfo>> SqlService::GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                       Core::CancellationToken cancel)
{
    auto& graph = ResourceGraph();
    const std::vector<Core::Json> rows = co_await graph.QueryAsync(AzureDatabasesQuery, tenantId, cancel);
    QList<SqlDatabaseInfo> databases;
    for (const Core::Json& row : rows) {
        const QString id = GetText(row, "id");
        QString serverName = GetText(row, "serverName");
        if (serverName.isEmpty())
            serverName = ServerNameFromId(id);
        QString host = GetText(row, "serverHost");
        if (serverName.isEmpty() && host.isEmpty())
            continue;
        if (host.isEmpty())
            host = serverName + AzureSqlServerSuffix;
        databases.append(SqlDatabaseInfo{host, serverName, GetText(row, "name"), GetText(row, "location"),
                                         GetText(row, "resourceGroup"), GetText(row, "subscriptionId"),
                                         GetText(row, "subscriptionName"), GetText(row, "tenantId"),
                                         GetText(row, "serviceObjective"), id});
    }
    co_return databases;
}

SqlAccessToken SqlService::GetAccessToken(Core::Identity::TokenCredential& credential, const QString& resource,
                                          const QString& authority, Core::CancellationToken cancel)
{
    QString scope = resource;
    while (scope.endsWith(u'/'))
        scope.chop(1);
    scope += QStringLiteral("/.default");
    const Core::Identity::TokenRequestContext request{Core::SharedList<QString>{scope}, TenantFromAuthority(authority)};
    return credential.GetToken(request, cancel);
}

Core::OptionalText SqlService::TenantFromAuthority(const Core::OptionalText& authority)
{
    if (!authority)
        return std::nullopt;
    const QUrl url(*authority, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString segment = path.section(u'/', 0, 0);
    if (NamesNoTenant(segment))
        return std::nullopt;
    return segment;
}

QString SqlService::ServerNameFromId(const QString& id)
{
    static const QString marker = QStringLiteral("/SERVERS/");
    // Folding keeps every unit in its place, so a position in the key is one in the id.
    const qsizetype at = Core::OrdinalIgnoreCase::Key(id).indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype from = at + marker.size();
    const qsizetype end = id.indexOf(u'/', from);
    return end < 0 ? id.mid(from) : id.mid(from, end - from);
}

QString SqlService::GetText(const Core::Json& row, const char* name)
{
    if (!row.is_object())
        return {};
    const auto it = row.find(name);
    if (it == row.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

Tds::TdsConnectionString SqlService::BuildConnectionString(const SqlTarget& target)
{
    if (Core::IsNullOrWhiteSpace(QStringView(target.Server)))
        throw Core::ArgumentException(QStringLiteral("Target.Server"), QStringLiteral("The server name is empty."));
    if (Core::IsNullOrWhiteSpace(QStringView(target.Database)))
        throw Core::ArgumentException(QStringLiteral("Target.Database"),
                                      QStringLiteral("The database name is empty."));

    const auto flag = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    using Keys = Tds::TdsConnectionString;
    Tds::TdsConnectionString builder;
    builder.Set(Keys::DataSourceKey, target.Server.trimmed());
    builder.Set(Keys::InitialCatalogKey, target.Database.trimmed());
    // Always encrypted; only the certificate check is the user's choice.
    builder.Set(Keys::EncryptKey, QStringLiteral("True"));
    // A cloud host or an Entra token never goes without the check, whatever the target says.
    builder.Set(Keys::TrustServerCertificateKey, flag(CloudSqlHosts::TrustsCertificate(target)));
    builder.Set(Keys::IntegratedSecurityKey, flag(target.SignIn == SqlSignIn::Windows));
    builder.Set(Keys::ApplicationNameKey, QStringLiteral("Tarnwick"));
    builder.Set(Keys::ConnectTimeoutKey, QStringLiteral("60"));
    return builder;
}

QString SqlService::Describe(const SqlTarget& target)
{
    QString signIn;
    switch (target.SignIn) {
    case SqlSignIn::SqlLogin:
        signIn = QStringLiteral("a SQL login");
        break;
    case SqlSignIn::Windows:
        signIn = QStringLiteral("Windows sign-in");
        break;
    default:
        signIn = QStringLiteral("Entra");
        break;
    }
    return target.Database + QStringLiteral(" on ") + target.Server + QStringLiteral(" with ") + signIn
        + (CloudSqlHosts::TrustsCertificate(target) ? QStringLiteral(", trusting its certificate") : QString());
}

} // namespace Tarnwick::Sql
