#pragma once

// One text per value of the client's generic getter, naming its type, so that tables of
// expected values read plainly.

#include "sql/tds/TdsTypes.h"

#include <QString>
#include <type_traits>
#include <variant>

namespace TdsTest {

using Tarnwick::Sql::Tds::SqlDecimal;
using Tarnwick::Sql::Tds::TdsValue;

inline QString ValueText(const TdsValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("null");
            else if constexpr (std::is_same_v<T, bool>)
                return QStringLiteral("bool:") + (v ? QStringLiteral("true") : QStringLiteral("false"));
            else if constexpr (std::is_same_v<T, std::uint8_t>)
                return QStringLiteral("uint8:%1").arg(v);
            else if constexpr (std::is_same_v<T, std::int16_t>)
                return QStringLiteral("int16:%1").arg(v);
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return QStringLiteral("int32:%1").arg(v);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QStringLiteral("int64:%1").arg(v);
            else if constexpr (std::is_same_v<T, float>)
                return QStringLiteral("real:%1").arg(static_cast<double>(v));
            else if constexpr (std::is_same_v<T, double>)
                return QStringLiteral("float:%1").arg(v, 0, 'g', 17);
            else if constexpr (std::is_same_v<T, SqlDecimal>)
                return QStringLiteral("decimal:") + v.ToString();
            else if constexpr (std::is_same_v<T, QString>)
                return QStringLiteral("text:") + v;
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QStringLiteral("bytes:") + QString::fromLatin1(v.toHex());
            else if constexpr (std::is_same_v<T, QUuid>)
                return QStringLiteral("guid:") + v.toString(QUuid::WithoutBraces);
            else if constexpr (std::is_same_v<T, QDate>)
                return QStringLiteral("date:") + v.toString(Qt::ISODate);
            else if constexpr (std::is_same_v<T, QTime>)
                return QStringLiteral("time:") + v.toString(Qt::ISODateWithMs);
            else
                return QStringLiteral("datetime:") + v.toString(Qt::ISODateWithMs);
        },
        value);
}

} // namespace TdsTest
