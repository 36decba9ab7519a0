#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace Tarnwick::Sql::Tds {

// An exact decimal of up to 38 digits, as decimal, numeric and money arrive: an unsigned
// 128-bit magnitude, a sign and a scale.
struct SqlDecimal {
    unsigned __int128 Magnitude = 0;
    bool Negative = false;
    std::uint8_t Scale = 0;

    QString ToString() const;
    double ToDouble() const;
    friend bool operator==(const SqlDecimal&, const SqlDecimal&) = default;
};

// A date, time, datetime, datetime2 or datetimeoffset value at the server's own
// precision (100 ns), for readers that must not lose digits. Date is invalid for a
// time, HasTime false for a date; OffsetMinutes is set for a datetimeoffset, whose date
// and time are local to it.
struct SqlDateTime {
    QDate Date;
    bool HasTime = true;
    std::int64_t Ticks = 0;
    std::optional<std::int16_t> OffsetMinutes;
    std::uint8_t Scale = 7;

    // "2024-02-29 13:45:10.1234567 +05:30", with Scale fractional digits.
    QString ToString() const;
    friend bool operator==(const SqlDateTime&, const SqlDateTime&) = default;
};

// A value of any SQL type, as the generic getter returns it. Texts of all kinds (and xml)
// are QString, binary values QByteArray; date and time values come at millisecond
// precision, with UTC as the time spec where SQL Server gives no offset.
using TdsValue = std::variant<std::monostate, bool, std::uint8_t, std::int16_t, std::int32_t, std::int64_t, float,
    double, SqlDecimal, QString, QByteArray, QUuid, QDate, QTime, QDateTime>;

// Data type codes of TYPE_INFO.
namespace TdsType {
inline constexpr std::uint8_t Null = 0x1F;
inline constexpr std::uint8_t Int1 = 0x30;
inline constexpr std::uint8_t Bit = 0x32;
inline constexpr std::uint8_t Int2 = 0x34;
inline constexpr std::uint8_t Int4 = 0x38;
inline constexpr std::uint8_t DateTim4 = 0x3A;
inline constexpr std::uint8_t Flt4 = 0x3B;
inline constexpr std::uint8_t Money = 0x3C;
inline constexpr std::uint8_t DateTime = 0x3D;
inline constexpr std::uint8_t Flt8 = 0x3E;
inline constexpr std::uint8_t Money4 = 0x7A;
inline constexpr std::uint8_t Int8 = 0x7F;
inline constexpr std::uint8_t Guid = 0x24;
inline constexpr std::uint8_t IntN = 0x26;
inline constexpr std::uint8_t Decimal = 0x37;
inline constexpr std::uint8_t Numeric = 0x3F;
inline constexpr std::uint8_t BitN = 0x68;
inline constexpr std::uint8_t DecimalN = 0x6A;
inline constexpr std::uint8_t NumericN = 0x6C;
inline constexpr std::uint8_t FltN = 0x6D;
inline constexpr std::uint8_t MoneyN = 0x6E;
inline constexpr std::uint8_t DateTimN = 0x6F;
inline constexpr std::uint8_t DateN = 0x28;
inline constexpr std::uint8_t TimeN = 0x29;
inline constexpr std::uint8_t DateTime2N = 0x2A;
inline constexpr std::uint8_t DateTimeOffsetN = 0x2B;
inline constexpr std::uint8_t Char = 0x2F;
inline constexpr std::uint8_t VarChar = 0x27;
inline constexpr std::uint8_t Binary = 0x2D;
inline constexpr std::uint8_t VarBinary = 0x25;
inline constexpr std::uint8_t BigVarBinary = 0xA5;
inline constexpr std::uint8_t BigVarChar = 0xA7;
inline constexpr std::uint8_t BigBinary = 0xAD;
inline constexpr std::uint8_t BigChar = 0xAF;
inline constexpr std::uint8_t NVarChar = 0xE7;
inline constexpr std::uint8_t NChar = 0xEF;
inline constexpr std::uint8_t Xml = 0xF1;
inline constexpr std::uint8_t Udt = 0xF0;
inline constexpr std::uint8_t Text = 0x23;
inline constexpr std::uint8_t Image = 0x22;
inline constexpr std::uint8_t NText = 0x63;
inline constexpr std::uint8_t Variant = 0x62;
} // namespace TdsType

// How a value of a type is framed in a row.
enum class TdsLengthKind : std::uint8_t {
    Fixed,      // FixedLength bytes
    ByteLength, // one length byte; 0 is NULL for the nullable numeric, date and time types
    UShortLength, // two length bytes; 0xFFFF is NULL
    Long,       // text, ntext, image: text pointer, timestamp, four length bytes
    Variant,    // sql_variant: four length bytes; 0 is NULL
    Plp,        // partially length-prefixed: max types, xml, CLR types
};

struct TdsColumn {
    QString Name;
    std::uint8_t Type = 0;
    TdsLengthKind Kind = TdsLengthKind::Fixed;
    std::uint32_t FixedLength = 0;
    std::uint32_t MaxLength = 0;
    std::uint8_t Precision = 0;
    std::uint8_t Scale = 0;
    std::uint8_t Collation[5] = {};
    std::uint16_t Flags = 0;
    std::uint32_t UserType = 0;
    QString UdtTypeName;

    bool Nullable() const noexcept { return (Flags & 0x0001) != 0; }
    // The SQL Server name of the column's type, such as "int" or "nvarchar".
    QString DataTypeName() const;
};

using TdsColumns = std::vector<TdsColumn>;

// The raw cells of one row, kept in one reused buffer so that reading a row allocates
// nothing once the first rows have sized it.
struct TdsCell {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
    bool IsNull = true;
};

struct TdsRow {
    std::vector<std::uint8_t> Data;
    std::vector<TdsCell> Cells;
};

// Conversions of one raw cell of a column; each fails for a column of another type.
namespace TdsDecode {
bool Boolean(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
std::int64_t Integer(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
double Floating(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
SqlDecimal Decimal(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
QString Text(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
QByteArray Bytes(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
QUuid Guid(const std::uint8_t* data, std::size_t size);
QDateTime DateTime(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
QDate Date(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
QTime Time(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
SqlDateTime ExactDateTime(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
TdsValue Value(const TdsColumn& column, const std::uint8_t* data, std::size_t size);
// What a cell of this size takes once decoded to a QString: its UTF-16 units (a
// code-page byte becomes at most one), the string's header and the allocator's; 0 for a
// column that is not text. Reckoned from the size alone, without decoding.
std::size_t DecodedTextBytes(const TdsColumn& column, std::size_t size) noexcept;
// Text in a collation's code page (varchar, char, text).
QString CodePageText(const std::uint8_t collation[5], const std::uint8_t* data, std::size_t size);
} // namespace TdsDecode

} // namespace Tarnwick::Sql::Tds
