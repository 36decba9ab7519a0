#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One extended property of an object. Objects keep their description property in
// their own Description member and every other property in a list of these.
struct ExtendedProperty {
    QString Name;
    // The value as text, whole and without loss: a date or time in ISO 8601 (style 126),
    // binary as 0x and hexadecimal digits (style 1), a float in 17 digits (style 3),
    // money with four decimals (style 2), anything else as SQL Server converts it.
    QString Value;

    // Set after construction: the SQL Server type the value is held as, written as T-SQL
    // declares it ("datetime", "varbinary(4)", "decimal(10,2)"); absent for Unicode
    // text (nvarchar), the type sp_addextendedproperty is mostly given.
    std::optional<QString> Type{};

    // The type without its length, precision or scale ("varbinary"); absent for
    // Unicode text. Two values of one type name hold the same value when their texts
    // are equal.
    std::optional<QString> TypeName() const;
    // The value as the comparison shows and compares it: the text, followed by
    // " (" and the type name ")" when the value is not Unicode text.
    QString ShownValue() const;

    // A type a property's value can be held as (a base type of sql_variant other than
    // nvarchar) written as T-SQL declares it: a name of that list, bare or with a length
    // or a precision and scale in digits. Nothing else is ever written into a script.
    static bool IsValueType(const QString& type);

    QString ToString() const;
    friend bool operator==(const ExtendedProperty&, const ExtendedProperty&) = default;
    friend size_t qHash(const ExtendedProperty& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Value, r.Type);
    }
};

} // namespace Tarnwick::Sql::Schema
