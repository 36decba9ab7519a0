// Signs in over the in-memory byte source with a fixed, well-formed login answer, then
// plays the answer to one command from arbitrary bytes: result sets, rows, messages,
// counts, return values, attention acknowledgements. Byte 0 picks the piece size the
// bytes arrive in; byte 1 the command (a reader walked to the end, a reader closed after
// its first row, a non-query, a scalar) and after how many reads the caller cancels
// (0: never), which sends an attention and drains the answer. Every typed getter and the
// text forms run on every column of every row; a second command then reads what is left.
// Besides no crash, no hang and only the client's own failures: the generic getter and
// the typed getter of its type agree, and a column's name finds its ordinal.

#include "fuzz/support/TdsServerBytes.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsDataReader.h"
#include "sql/tds/TdsMemoryByteSource.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Tarnwick::Sql::Tds;
using FuzzTds::Require;

// Cancels once the client has read `after` pieces past the login.
class CancelingSource : public TdsMemoryByteSource {
public:
    using TdsMemoryByteSource::TdsMemoryByteSource;
    void Arm(std::stop_source* stop, int after)
    {
        stop_ = stop;
        left_ = after;
    }
    std::size_t Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits) override
    {
        if (stop_ && left_ > 0 && --left_ == 0)
            stop_->request_stop();
        return TdsMemoryByteSource::Receive(into, capacity, limits);
    }

private:
    std::stop_source* stop_ = nullptr;
    int left_ = 0;
};

template <typename T>
void Try(T&& get)
{
    try {
        (void)get();
    } catch (const TdsException&) {
        // Wrong type for the column, or NULL: the getter's own refusal.
    }
}

void CheckAgreement(const TdsDataReader& reader, int i, const TdsValue& value)
{
    if (const auto* v = std::get_if<bool>(&value))
        Require(reader.GetBoolean(i) == *v, "GetBoolean disagrees with GetValue");
    else if (const auto* v = std::get_if<std::uint8_t>(&value))
        Require(reader.GetByte(i) == *v, "GetByte disagrees with GetValue");
    else if (const auto* v = std::get_if<std::int16_t>(&value))
        Require(reader.GetInt16(i) == *v, "GetInt16 disagrees with GetValue");
    else if (const auto* v = std::get_if<std::int32_t>(&value))
        Require(reader.GetInt32(i) == *v, "GetInt32 disagrees with GetValue");
    else if (const auto* v = std::get_if<std::int64_t>(&value))
        Require(reader.GetInt64(i) == *v, "GetInt64 disagrees with GetValue");
    else if (const auto* v = std::get_if<SqlDecimal>(&value))
        Require(reader.GetDecimal(i).ToString() == v->ToString(), "GetDecimal disagrees with GetValue");
    else if (const auto* v = std::get_if<QString>(&value))
        Require(reader.GetString(i) == *v, "GetString disagrees with GetValue");
    else if (const auto* v = std::get_if<QByteArray>(&value))
        Require(reader.GetBytes(i) == *v, "GetBytes disagrees with GetValue");
    else if (const auto* v = std::get_if<QUuid>(&value))
        Require(reader.GetGuid(i) == *v, "GetGuid disagrees with GetValue");
    else if (std::holds_alternative<std::monostate>(value))
        Require(reader.IsNull(i), "GetValue gave no value for a column that is not NULL");
}

void VisitRow(const TdsDataReader& reader)
{
    for (int i = 0; i < reader.FieldCount(); ++i) {
        const QString name = reader.GetName(i);
        (void)reader.GetDataTypeName(i);
        const int ordinal = reader.GetOrdinal(name);
        Require(ordinal >= 0 && ordinal <= i, "a column's name does not find it");
        Try([&] { return reader.GetBoolean(i); });
        Try([&] { return reader.GetByte(i); });
        Try([&] { return reader.GetInt16(i); });
        Try([&] { return reader.GetInt32(i); });
        Try([&] { return reader.GetInt64(i); });
        Try([&] { return reader.GetFloat(i); });
        Try([&] { return reader.GetDouble(i); });
        Try([&] { return reader.GetDecimal(i).ToString(); });
        Try([&] { return reader.GetDecimal(i).ToDouble(); });
        Try([&] { return reader.GetString(i); });
        Try([&] { return reader.GetBytes(i); });
        Try([&] { return reader.GetGuid(i).toString(); });
        Try([&] { return reader.GetDateTime(i).toString(Qt::ISODateWithMs); });
        Try([&] { return reader.GetDate(i).toString(Qt::ISODate); });
        Try([&] { return reader.GetTime(i).toString(Qt::ISODateWithMs); });
        Try([&] { return reader.GetSqlDateTime(i).ToString(); });
        try {
            CheckAgreement(reader, i, reader.GetValue(i));
        } catch (const TdsException&) {
            // A value the decoder refuses is refused by every getter alike.
        }
    }
}

void RunCommand(TdsConnection& connection, int kind, const std::stop_token& stop)
{
    const TdsCommand command{QStringLiteral("SELECT 1"), {}, 30};
    switch (kind) {
    case 0:
    case 1: {
        auto reader = connection.ExecuteReader(command, stop);
        do {
            while (reader->Read()) {
                VisitRow(*reader);
                if (kind == 1) {
                    reader->Close();
                    return;
                }
            }
        } while (reader->NextResult());
        (void)reader->RecordsAffected();
        break;
    }
    case 2:
        (void)connection.ExecuteNonQuery(command, stop);
        break;
    default:
        (void)connection.ExecuteScalar(command, stop);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = (data[0] & 0x3F) == 0x3F ? (1u << 16) : (data[0] & 0x3F) + 1u;
    const int kind = data[1] & 0x03;
    const int cancelAfter = data[1] >> 2;
    const QByteArray& login = FuzzTds::LoginAnswer();
    std::vector<std::uint8_t> bytes(login.begin(), login.end());
    bytes.insert(bytes.end(), data + 2, data + size);
    auto owned = std::make_unique<CancelingSource>(std::move(bytes), piece);
    CancelingSource& source = *owned;
    TdsConnection connection(FuzzTds::ConnectionString(), std::move(owned));
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    connection.Open(std::stop_token()); // the fixed answer must sign in
    std::stop_source stop;
    source.Arm(&stop, cancelAfter);
    for (int command = 0; command < 2 && connection.IsOpen(); ++command) {
        try {
            RunCommand(connection, command == 0 ? kind : 0, command == 0 ? stop.get_token() : std::stop_token());
        } catch (const TdsException&) {
            // Malformed answers, server errors, the cancel: the client's own failures.
        }
    }
    return 0;
}
