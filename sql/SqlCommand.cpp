#include "sql/SqlCommand.h"

#include "sql/SqlConnection.h"
#include "sql/SqlDataReader.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsDataReader.h"

namespace Tarnwick::Sql {

namespace {

Tds::TdsCommand ClientCommand(const QString& text, int timeoutSeconds, const QList<SqlParameter>& parameters)
{
    Tds::TdsCommand command;
    command.Text = text;
    command.TimeoutSeconds = timeoutSeconds;
    for (const auto& p : parameters)
        command.Parameters.append(Tds::TdsParameter{p.Name, p.Value, p.Size});
    return command;
}

} // namespace

SqlCommand::SqlCommand(SqlConnection& connection, QString text, int timeoutSeconds)
    : connection_(&connection)
    , text_(std::move(text))
    , timeoutSeconds_(timeoutSeconds)
{
}

void SqlCommand::AddParameter(QString name, std::optional<QString> value, int size)
{
    parameters_.append(SqlParameter{std::move(name), std::move(value), size});
}

std::unique_ptr<SqlDataReader> SqlCommand::ExecuteReader(const std::stop_token& stop)
{
    return Detail::Translated([&] {
        auto client = connection_->client_->ExecuteReader(ClientCommand(text_, timeoutSeconds_, parameters_), stop);
        return std::unique_ptr<SqlDataReader>(new SqlDataReader(std::move(client)));
    });
}

qint64 SqlCommand::ExecuteNonQuery(const std::stop_token& stop)
{
    return Detail::Translated(
        [&] { return connection_->client_->ExecuteNonQuery(ClientCommand(text_, timeoutSeconds_, parameters_), stop); });
}

std::optional<QString> SqlCommand::ExecuteScalarText(const std::stop_token& stop)
{
    const Tds::TdsValue value = Detail::Translated(
        [&] { return connection_->client_->ExecuteScalar(ClientCommand(text_, timeoutSeconds_, parameters_), stop); });
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

} // namespace Tarnwick::Sql
