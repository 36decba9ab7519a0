#pragma once

#include "core/SharedList.h"
#include "core/Text.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstddef>
#include <optional>
#include <type_traits>

// What every record of the schema model shares: the text form of its dates and
// lists, and a member-wise hash that agrees with its equality (lists by identity).
namespace Tarnwick::Sql::Schema::Detail {

// The catalogue's dates carry no offset; the text form shows them as stored.
QString DateText(const QDateTime& value);

// Lists of names show their items; lists of records only their size, because a
// schema's text form would otherwise hold the whole database.
QString ListText(const Core::SharedList<QString>& list);
template <typename T>
QString ListText(const Core::SharedList<T>& list)
{
    return QStringLiteral("[") + QString::number(list.size()) + QStringLiteral(" items]");
}

template <typename T>
QString ListText(const QList<T>& list)
{
    return QStringLiteral("[") + QString::number(list.size()) + QStringLiteral(" items]");
}

template <typename T>
QString OptionalRecordText(const std::optional<T>& value)
{
    return value ? value->ToString() : QString();
}

template <typename T>
size_t HashValue(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return qHash(static_cast<std::underlying_type_t<T>>(value), 0);
    else
        return qHash(value, 0);
}
template <typename T>
size_t HashValue(const std::optional<T>& value)
{
    return value ? HashValue(*value) + 1 : 0;
}
// Identity, as equality: the address of the one shared list.
template <typename T>
size_t HashValue(const Core::SharedList<T>& list)
{
    return qHash(static_cast<const void*>(&list.List()), 0);
}

template <typename... Members>
size_t HashMembers(size_t seed, const Members&... members)
{
    ((seed ^= HashValue(members) + size_t(0x9e3779b97f4a7c15ull) + (seed << 6) + (seed >> 2)), ...);
    return seed;
}

} // namespace Tarnwick::Sql::Schema::Detail
