#include "sql/SqlCommand.h"

#include "sql/SqlConnection.h"
#include "sql/SqlDataReader.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsDataReader.h"

#include <algorithm>
#include <atomic>

namespace Tarnwick::Sql {

namespace {

Tds::TdsCommand ClientCommand(const QString& text, int timeoutSeconds, const QList<SqlParameter>& parameters,
    const SqlAnswerBudget& budget)
{
    Tds::TdsCommand command;
    command.Text = text;
    command.TimeoutSeconds = timeoutSeconds;
    for (const auto& p : parameters)
        command.Parameters.append(Tds::TdsParameter{p.Name, p.Value, p.Size});
    command.MaxAnswerBytes = std::uint64_t(std::max<qint64>(budget.MaxBytes, 0));
    command.MaxValueBytes = std::uint32_t(std::clamp<qint64>(budget.MaxValueBytes, 0, 0x7FFFFFFF));
    return command;
}

// The kept bound is counted as the catalogue reader reckons it (SchemaReader.cpp), which
// puts a generated catalogue of 50,000 objects at 321 MB (214 MB held at most), and one
// of 64,000 objects with 400,000 columns at 830 MB; a hostile server stopped by it has
// made the process hold about 1 GB at most.
constexpr SqlAnswerBudget RealCatalogue{qint64(2) << 30, qint64(64) << 20, qint64(3) << 29};
constexpr SqlAnswerBudget RealListing{qint64(64) << 20, qint64(1) << 20};

// Set by tests only, before the work they watch starts; read by pool threads.
std::atomic<qint64> catalogueBytes{RealCatalogue.MaxBytes};
std::atomic<qint64> catalogueValueBytes{RealCatalogue.MaxValueBytes};
std::atomic<qint64> catalogueKeptBytes{RealCatalogue.MaxKeptBytes};
std::atomic<qint64> listingBytes{RealListing.MaxBytes};
std::atomic<qint64> listingValueBytes{RealListing.MaxValueBytes};
std::atomic<qint64> listingKeptBytes{RealListing.MaxKeptBytes};

} // namespace

SqlAnswerBudget SqlAnswerBudget::Catalogue()
{
    return {catalogueBytes.load(), catalogueValueBytes.load(), catalogueKeptBytes.load()};
}

SqlAnswerBudget SqlAnswerBudget::Listing()
{
    return {listingBytes.load(), listingValueBytes.load(), listingKeptBytes.load()};
}

void SqlAnswerBudget::SetForTests(std::optional<SqlAnswerBudget> catalogue, std::optional<SqlAnswerBudget> listing)
{
    const SqlAnswerBudget c = catalogue.value_or(RealCatalogue);
    const SqlAnswerBudget l = listing.value_or(RealListing);
    catalogueBytes = c.MaxBytes;
    catalogueValueBytes = c.MaxValueBytes;
    catalogueKeptBytes = c.MaxKeptBytes;
    listingBytes = l.MaxBytes;
    listingValueBytes = l.MaxValueBytes;
    listingKeptBytes = l.MaxKeptBytes;
}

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
        auto client = connection_->client_->ExecuteReader(ClientCommand(text_, timeoutSeconds_, parameters_, budget_), stop);
        return std::unique_ptr<SqlDataReader>(new SqlDataReader(std::move(client)));
    });
}

qint64 SqlCommand::ExecuteNonQuery(const std::stop_token& stop)
{
    return Detail::Translated(
        [&] { return connection_->client_->ExecuteNonQuery(ClientCommand(text_, timeoutSeconds_, parameters_, budget_), stop); });
}

std::optional<QString> SqlCommand::ExecuteScalarText(const std::stop_token& stop)
{
    const Tds::TdsValue value = Detail::Translated(
        [&] { return connection_->client_->ExecuteScalar(ClientCommand(text_, timeoutSeconds_, parameters_, budget_), stop); });
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

} // namespace Tarnwick::Sql
