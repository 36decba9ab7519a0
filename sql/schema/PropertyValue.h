#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// The value of an extended property, a description included, as the server holds it in
// its sql_variant: NULL, or a value of one of the types a sql_variant holds, with the
// length, precision or scale it was declared with.
struct PropertyValue {
    // The value as text, whole and without loss: a date or time in ISO 8601 (style 126),
    // binary as 0x and hexadecimal digits (style 1), a float in 17 digits (style 3),
    // money with four decimals (style 2), anything else as SQL Server converts it.
    // Absent when the value is NULL.
    std::optional<QString> Text;
    // The type the value is held as, written as T-SQL declares it ("varchar(7500)",
    // "datetime2(3)", "decimal(10,2)"). Absent for NULL, and for Unicode text held as an
    // N'...' constant of that text holds it (nvarchar of the text's own length), so a
    // value has one form however it was made.
    std::optional<QString> Type;

    // NULL.
    PropertyValue() = default;
    // Unicode text, as an N'...' constant holds it.
    PropertyValue(QString text);
    // A value of the given type; nvarchar of the text's own length is kept as plain
    // Unicode text. A type that is not one a value can have (IsValueType) is not
    // taken: the value counts as Unicode text.
    PropertyValue(QString text, std::optional<QString> type);

    bool IsNull() const { return !Text.has_value(); }
    // The type without its length, precision or scale ("varbinary"); absent for NULL
    // and for Unicode text held as its constant.
    std::optional<QString> TypeName() const;
    // The value as the comparison shows it: "NULL" for NULL, the text, followed by " ("
    // and the type ")" when the value is not Unicode text held as its constant.
    QString Shown() const;

    // A type a property's value can be held as (a base type of sql_variant), written
    // as T-SQL declares it: a name of that list, bare or with a length or a precision
    // and scale in digits. Nothing else is ever written into a script.
    static bool IsValueType(const QString& type);
    // The type an N'...' constant of the text has: nvarchar of its length, at least 1.
    static QString UnicodeConstantType(const QString& text);

    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
    friend size_t qHash(const PropertyValue& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Text, r.Type);
    }
};

namespace Detail {
// The text form of a description: nothing when there is none, else its shown value.
Core::OptionalText ValueText(const std::optional<PropertyValue>& value);
} // namespace Detail

} // namespace Tarnwick::Sql::Schema
