#include "sql/SqlConnection.h"

#include "sql/SqlTransaction.h"
#include "sql/tds/TdsByteSource.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsHelperThread.h"
#include "sql/tds/TdsTransaction.h"

namespace Tarnwick::Sql {

SqlConnection::SqlConnection(const Tds::TdsConnectionString& connectionString)
    : client_(std::make_unique<Tds::TdsConnection>(connectionString))
{
}

SqlConnection::SqlConnection(const Tds::TdsConnectionString& connectionString,
                             std::unique_ptr<Tds::TdsByteSource> source)
    : client_(std::make_unique<Tds::TdsConnection>(connectionString, std::move(source)))
{
}

SqlConnection::~SqlConnection() = default;

void SqlConnection::SetCredential(SqlCredential credential)
{
    client_->SetCredential(Tds::TdsCredential{std::move(credential.UserName), std::move(credential.Password)});
}

void SqlConnection::SetTokenHostSuffixes(QList<QString> suffixes)
{
    client_->SetTokenHostSuffixes(std::move(suffixes));
}

void SqlConnection::SetAccessTokenCallback(SqlAccessTokenCallback callback)
{
    client_->SetAccessTokenCallback(
        [callback = std::move(callback)](const Tds::TdsTokenRequest& request, const std::stop_token& stop) {
            SqlAccessToken token = callback(SqlTokenRequest{request.Resource, request.Authority}, stop);
            return Tds::TdsAccessToken{std::move(token.Token), token.ExpiresOn};
        });
}

void SqlConnection::SetInfoMessageHandler(std::function<void(const SqlError&)> handler)
{
    client_->SetInfoMessageHandler([handler = std::move(handler)](const Tds::SqlMessage& m) {
        handler(SqlError{m.Number, m.State, m.Class, m.Message, m.Server, m.Procedure, m.LineNumber});
    });
}

void SqlConnection::Open(const std::stop_token& stop)
{
    Detail::Translated([&] { client_->Open(stop); });
}

void SqlConnection::Close() noexcept
{
    client_->Close();
}

bool SqlConnection::IsOpen() const noexcept
{
    return client_->IsOpen();
}

QString SqlConnection::DataSource() const
{
    return client_->ConnectionString().DataSource();
}

QString SqlConnection::Database() const
{
    return client_->Database();
}

bool SqlConnection::WaitForAbandonedCalls(std::chrono::milliseconds timeout)
{
    return Tds::WaitForHelpers(timeout);
}

QString SqlConnection::ServerVersion() const
{
    return client_->ServerVersion();
}

std::unique_ptr<SqlTransaction> SqlConnection::BeginTransaction(const std::stop_token& stop)
{
    return Detail::Translated(
        [&] { return std::unique_ptr<SqlTransaction>(new SqlTransaction(client_->BeginTransaction(stop))); });
}

} // namespace Tarnwick::Sql
