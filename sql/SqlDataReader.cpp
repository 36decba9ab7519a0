#include "sql/SqlDataReader.h"

#include "sql/SqlErrors.h"
#include "sql/tds/TdsDataReader.h"

#include <cmath>
#include <type_traits>

namespace Tarnwick::Sql {

SqlDataReader::SqlDataReader(std::unique_ptr<Tds::TdsDataReader> client)
    : client_(std::move(client))
{
}

SqlDataReader::~SqlDataReader() = default;

bool SqlDataReader::Read()
{
    return Detail::Translated([&] { return client_->Read(); });
}

bool SqlDataReader::NextResult()
{
    return Detail::Translated([&] { return client_->NextResult(); });
}

void SqlDataReader::Close() noexcept
{
    client_->Close();
}

int SqlDataReader::FieldCount() const noexcept
{
    return client_->FieldCount();
}

QString SqlDataReader::GetName(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetName(ordinal); });
}

QString SqlDataReader::GetDataTypeName(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetDataTypeName(ordinal); });
}

bool SqlDataReader::IsNull(int ordinal) const
{
    return Detail::Translated([&] { return client_->IsNull(ordinal); });
}

bool SqlDataReader::GetBoolean(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetBoolean(ordinal); });
}

quint8 SqlDataReader::GetByte(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetByte(ordinal); });
}

qint16 SqlDataReader::GetInt16(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetInt16(ordinal); });
}

qint32 SqlDataReader::GetInt32(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetInt32(ordinal); });
}

qint64 SqlDataReader::GetInt64(int ordinal) const
{
    return Detail::Translated([&] { return static_cast<qint64>(client_->GetInt64(ordinal)); });
}

double SqlDataReader::GetDouble(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetDouble(ordinal); });
}

QString SqlDataReader::GetString(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetString(ordinal); });
}

QDateTime SqlDataReader::GetDateTime(int ordinal) const
{
    return Detail::Translated([&] { return client_->GetDateTime(ordinal); });
}

std::optional<qint64> SqlDataReader::GetNumberAsInt64(int ordinal) const
{
    const Tds::TdsValue value = Detail::Translated([&] { return client_->GetValue(ordinal); });
    return std::visit(
        [&](const auto& v) -> std::optional<qint64> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return std::nullopt;
            else if constexpr (std::is_same_v<V, bool>)
                return v ? 1 : 0;
            else if constexpr (std::is_integral_v<V>)
                return static_cast<qint64>(v);
            else if constexpr (std::is_floating_point_v<V>)
                return static_cast<qint64>(std::trunc(v));
            else if constexpr (std::is_same_v<V, Tds::SqlDecimal>) {
                const QString text = v.ToString();
                bool ok = false;
                const qint64 whole = text.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
                if (ok)
                    return whole;
            }
            throw SqlValueException(QStringLiteral("The value of column \"%1\" is not a number of 64 bits.")
                                        .arg(client_->GetName(ordinal)));
        },
        value);
}

std::size_t SqlDataReader::DecodedTextBytes() const noexcept
{
    return client_->DecodedTextBytes();
}

std::optional<QString> SqlDataReader::GetValueText(int ordinal) const
{
    const Tds::TdsValue value = Detail::Translated([&] { return client_->GetValue(ordinal); });
    return std::visit(
        [](const auto& v) -> std::optional<QString> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                return std::nullopt;
            else if constexpr (std::is_same_v<V, bool>)
                return v ? QStringLiteral("1") : QStringLiteral("0");
            else if constexpr (std::is_integral_v<V>)
                return QString::number(static_cast<qint64>(v));
            else if constexpr (std::is_floating_point_v<V>)
                return QString::number(static_cast<double>(v), 'g', 17);
            else if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, QByteArray>)
                return QStringLiteral("0x") + QString::fromLatin1(v.toHex().toUpper());
            else if constexpr (std::is_same_v<V, QUuid>)
                return v.toString(QUuid::WithoutBraces).toUpper();
            else if constexpr (std::is_same_v<V, QDate> || std::is_same_v<V, QTime> || std::is_same_v<V, QDateTime>)
                return v.toString(Qt::ISODateWithMs);
            else
                return v.ToString();
        },
        value);
}

} // namespace Tarnwick::Sql
