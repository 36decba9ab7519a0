#include "sql/tds/TdsTypes.h"

#include "sql/tds/TdsException.h"

#include <QStringDecoder>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Tarnwick::Sql::Tds {

namespace {

template <typename T>
T Load(const std::uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

[[noreturn]] void WrongType(const TdsColumn& column, const char* wanted)
{
    throw TdsInvalidCastException(QStringLiteral("Column \"%1\" is of type %2 and cannot be read as %3.")
                                      .arg(column.Name, column.DataTypeName(), QLatin1String(wanted)));
}

[[noreturn]] void BadLength(const TdsColumn& column)
{
    throw TdsProtocolException(QStringLiteral("The server sent a value of column \"%1\" with an invalid length.").arg(column.Name));
}

bool IsUnicodeText(std::uint8_t type)
{
    return type == TdsType::NVarChar || type == TdsType::NChar || type == TdsType::NText || type == TdsType::Xml;
}

bool IsCodePageText(std::uint8_t type)
{
    return type == TdsType::BigVarChar || type == TdsType::BigChar || type == TdsType::Text || type == TdsType::Char
        || type == TdsType::VarChar;
}

bool IsBinary(std::uint8_t type)
{
    return type == TdsType::BigVarBinary || type == TdsType::BigBinary || type == TdsType::Image || type == TdsType::Binary
        || type == TdsType::VarBinary || type == TdsType::Udt;
}

// Days from 0001-01-01 (the date types' origin) as a QDate.
QDate DateFromDays(std::int64_t days)
{
    return QDate::fromJulianDay(1721426 + days);
}

std::uint32_t ThreeBytes(const std::uint8_t* data)
{
    return std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8) | (std::uint32_t(data[2]) << 16);
}

// Time of day of time, datetime2 and datetimeoffset: units of 10^-scale seconds in
// 3 to 5 bytes, cut to milliseconds.
QTime TimeOfDay(std::uint8_t scale, const std::uint8_t* data, std::size_t size)
{
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < size; ++i)
        units |= std::uint64_t(data[i]) << (8 * i);
    static constexpr std::uint64_t perSecond[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    const std::uint64_t ms = units * 1000 / perSecond[scale];
    if (ms >= 86400000ull)
        throw TdsProtocolException(QStringLiteral("The server sent a time of day out of range."));
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

std::size_t TimeSize(std::uint8_t scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

int CodePage(const std::uint8_t collation[5])
{
    const std::uint8_t sortId = collation[4];
    if (sortId != 0) {
        if (sortId >= 30 && sortId <= 34)
            return 437;
        if ((sortId >= 40 && sortId <= 49) || (sortId >= 55 && sortId <= 61))
            return 850;
        if (sortId >= 80 && sortId <= 96)
            return 1250;
        if (sortId >= 104 && sortId <= 108)
            return 1251;
        if (sortId >= 112 && sortId <= 124)
            return 1253;
        if (sortId >= 128 && sortId <= 130)
            return 1254;
        if (sortId >= 136 && sortId <= 138)
            return 1255;
        if (sortId >= 144 && sortId <= 146)
            return 1256;
        if (sortId >= 152 && sortId <= 160)
            return 1257;
        return 1252;
    }
    const std::uint32_t lcid = std::uint32_t(collation[0]) | (std::uint32_t(collation[1]) << 8) | (std::uint32_t(collation[2] & 0x0F) << 16);
    switch (lcid & 0x3FF) {
    case 0x04:
        return (lcid == 0x0804 || lcid == 0x1004) ? 936 : 950;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x1E: return 874;
    case 0x2A: return 1258;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24:
        return 1250;
    case 0x19: case 0x22: case 0x23: case 0x02: case 0x2F: case 0x3F: case 0x44: case 0x50:
        return 1251;
    case 0x08: return 1253;
    case 0x1F: case 0x2C: case 0x43: return 1254;
    case 0x0D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    default: return 1252;
    }
}

QString Windows1252(const std::uint8_t* data, std::size_t size)
{
    // The 0x80-0x9F row of code page 1252; the rest equals Latin-1.
    static constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        out[i] = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : char16_t(b);
    }
    return text;
}

} // namespace

QString SqlDecimal::ToString() const
{
    QString digits;
    unsigned __int128 value = Magnitude;
    do {
        digits.prepend(QLatin1Char(char('0' + int(value % 10))));
        value /= 10;
    } while (value != 0);
    if (Scale > 0) {
        while (digits.size() <= Scale)
            digits.prepend(QLatin1Char('0'));
        digits.insert(digits.size() - Scale, QLatin1Char('.'));
    }
    if (Negative && Magnitude != 0)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

QString SqlDateTime::ToString() const
{
    QString text;
    if (Date.isValid())
        text = Date.toString(QStringLiteral("yyyy-MM-dd "));
    if (!HasTime)
        return text.trimmed();
    const std::int64_t seconds = Ticks / 10000000;
    text += QStringLiteral("%1:%2:%3")
                .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (Scale > 0) {
        const QString fraction = QStringLiteral("%1").arg(Ticks % 10000000, 7, 10, QLatin1Char('0'));
        text += QLatin1Char('.') + fraction.left(Scale);
    }
    if (OffsetMinutes) {
        const int offset = *OffsetMinutes;
        text += QStringLiteral(" %1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                    .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    }
    return text.endsWith(QLatin1Char(' ')) ? text.chopped(1) : text;
}

double SqlDecimal::ToDouble() const
{
    const double value = static_cast<double>(Magnitude) / std::pow(10.0, Scale);
    return Negative ? -value : value;
}

QString TdsColumn::DataTypeName() const
{
    switch (Type) {
    case TdsType::Null: return QStringLiteral("null");
    case TdsType::Int1: return QStringLiteral("tinyint");
    case TdsType::Bit: case TdsType::BitN: return QStringLiteral("bit");
    case TdsType::Int2: return QStringLiteral("smallint");
    case TdsType::Int4: return QStringLiteral("int");
    case TdsType::Int8: return QStringLiteral("bigint");
    case TdsType::IntN:
        return MaxLength == 1 ? QStringLiteral("tinyint") : MaxLength == 2 ? QStringLiteral("smallint")
            : MaxLength == 4 ? QStringLiteral("int") : QStringLiteral("bigint");
    case TdsType::DateTim4: return QStringLiteral("smalldatetime");
    case TdsType::DateTime: return QStringLiteral("datetime");
    case TdsType::DateTimN: return MaxLength == 4 ? QStringLiteral("smalldatetime") : QStringLiteral("datetime");
    case TdsType::Flt4: return QStringLiteral("real");
    case TdsType::Flt8: return QStringLiteral("float");
    case TdsType::FltN: return MaxLength == 4 ? QStringLiteral("real") : QStringLiteral("float");
    case TdsType::Money: return QStringLiteral("money");
    case TdsType::Money4: return QStringLiteral("smallmoney");
    case TdsType::MoneyN: return MaxLength == 4 ? QStringLiteral("smallmoney") : QStringLiteral("money");
    case TdsType::Guid: return QStringLiteral("uniqueidentifier");
    case TdsType::Decimal: case TdsType::DecimalN: return QStringLiteral("decimal");
    case TdsType::Numeric: case TdsType::NumericN: return QStringLiteral("numeric");
    case TdsType::DateN: return QStringLiteral("date");
    case TdsType::TimeN: return QStringLiteral("time");
    case TdsType::DateTime2N: return QStringLiteral("datetime2");
    case TdsType::DateTimeOffsetN: return QStringLiteral("datetimeoffset");
    case TdsType::Char: case TdsType::BigChar: return QStringLiteral("char");
    case TdsType::VarChar: case TdsType::BigVarChar: return QStringLiteral("varchar");
    case TdsType::Binary: case TdsType::BigBinary: return QStringLiteral("binary");
    case TdsType::VarBinary: case TdsType::BigVarBinary: return QStringLiteral("varbinary");
    case TdsType::NVarChar: return QStringLiteral("nvarchar");
    case TdsType::NChar: return QStringLiteral("nchar");
    case TdsType::Text: return QStringLiteral("text");
    case TdsType::NText: return QStringLiteral("ntext");
    case TdsType::Image: return QStringLiteral("image");
    case TdsType::Variant: return QStringLiteral("sql_variant");
    case TdsType::Xml: return QStringLiteral("xml");
    case TdsType::Udt: return UdtTypeName.isEmpty() ? QStringLiteral("udt") : UdtTypeName;
    default: return QStringLiteral("unknown");
    }
}

namespace TdsDecode {

bool Boolean(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (column.Type != TdsType::Bit && column.Type != TdsType::BitN)
        WrongType(column, "bit");
    if (size != 1)
        BadLength(column);
    return data[0] != 0;
}

std::int64_t Integer(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    switch (column.Type) {
    case TdsType::Int1: case TdsType::Int2: case TdsType::Int4: case TdsType::Int8: case TdsType::IntN:
        break;
    default:
        WrongType(column, "an integer");
    }
    switch (size) {
    case 1: return data[0];
    case 2: return Load<std::int16_t>(data);
    case 4: return Load<std::int32_t>(data);
    case 8: return Load<std::int64_t>(data);
    default: BadLength(column);
    }
}

double Floating(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (column.Type != TdsType::Flt4 && column.Type != TdsType::Flt8 && column.Type != TdsType::FltN)
        WrongType(column, "a floating-point number");
    if (size == 4)
        return Load<float>(data);
    if (size == 8)
        return Load<double>(data);
    BadLength(column);
}

SqlDecimal Decimal(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    SqlDecimal result;
    switch (column.Type) {
    case TdsType::Decimal: case TdsType::Numeric: case TdsType::DecimalN: case TdsType::NumericN: {
        if (size < 2 || size > 17)
            BadLength(column);
        result.Negative = data[0] == 0;
        for (std::size_t i = size - 1; i >= 1; --i)
            result.Magnitude = (result.Magnitude << 8) | data[i];
        result.Scale = column.Scale;
        return result;
    }
    case TdsType::Money: case TdsType::Money4: case TdsType::MoneyN: {
        std::int64_t units;
        if (size == 8)
            units = (std::int64_t(Load<std::int32_t>(data)) * (std::int64_t(1) << 32)) + Load<std::uint32_t>(data + 4);
        else if (size == 4)
            units = Load<std::int32_t>(data);
        else
            BadLength(column);
        result.Negative = units < 0;
        result.Magnitude = units < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(units)) : static_cast<unsigned __int128>(units);
        result.Scale = 4;
        return result;
    }
    default:
        WrongType(column, "a decimal");
    }
}

QString CodePageText(const std::uint8_t collation[5], const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t info = Load<std::uint32_t>(collation);
    if ((info >> 26) & 1)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int codePage = CodePage(collation);
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = data[i] < 0x80;
    if (ascii)
        return QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (codePage == 1252)
        return Windows1252(data, size);
    QByteArray name;
    switch (codePage) {
    case 437: name = "IBM437"; break;
    case 850: name = "IBM850"; break;
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 949: name = "EUC-KR"; break;
    case 950: name = "Big5"; break;
    default: name = "windows-" + QByteArray::number(codePage); break;
    }
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return Windows1252(data, size);
    return decoder.decode(QByteArrayView(data, static_cast<qsizetype>(size)));
}

QString Text(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (IsUnicodeText(column.Type)) {
        if (size % 2 != 0)
            BadLength(column);
        return QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    }
    if (IsCodePageText(column.Type))
        return CodePageText(column.Collation, data, size);
    WrongType(column, "text");
}

std::size_t DecodedTextBytes(const TdsColumn& column, std::size_t size) noexcept
{
    std::size_t units;
    if (IsUnicodeText(column.Type))
        units = size / 2;
    else if (IsCodePageText(column.Type))
        units = size;
    else
        return 0;
    // The array's header (16 bytes), the units and their terminator, and the allocator's
    // own 8 bytes, in the allocator's 16-byte steps.
    return (16 + 2 * (units + 1) + 8 + 15) / 16 * 16;
}

QByteArray Bytes(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (!IsBinary(column.Type))
        WrongType(column, "binary");
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QUuid Guid(const std::uint8_t* data, std::size_t size)
{
    if (size != 16)
        throw TdsProtocolException(QStringLiteral("The server sent a uniqueidentifier with an invalid length."));
    return QUuid(Load<std::uint32_t>(data), Load<std::uint16_t>(data + 4), Load<std::uint16_t>(data + 6), data[8], data[9],
        data[10], data[11], data[12], data[13], data[14], data[15]);
}

QDateTime DateTime(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    switch (column.Type) {
    case TdsType::DateTime: case TdsType::DateTim4: case TdsType::DateTimN: {
        static const QDate base(1900, 1, 1);
        if (size == 8) {
            const std::int32_t days = Load<std::int32_t>(data);
            const std::uint32_t ticks = Load<std::uint32_t>(data + 4); // 1/300 s
            const std::int64_t ms = (std::int64_t(ticks) * 10 + 1) / 3;
            if (ticks >= 300u * 86400u)
                BadLength(column);
            return QDateTime(base.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
        }
        if (size == 4) {
            const std::uint16_t days = Load<std::uint16_t>(data);
            const std::uint16_t minutes = Load<std::uint16_t>(data + 2);
            if (minutes >= 1440)
                BadLength(column);
            return QDateTime(base.addDays(days), QTime(minutes / 60, minutes % 60), Qt::UTC);
        }
        BadLength(column);
    }
    case TdsType::DateN:
        return QDateTime(Date(column, data, size), QTime(0, 0), Qt::UTC);
    case TdsType::DateTime2N: {
        const std::size_t timeSize = TimeSize(column.Scale);
        if (size != timeSize + 3)
            BadLength(column);
        return QDateTime(DateFromDays(ThreeBytes(data + timeSize)), TimeOfDay(column.Scale, data, timeSize), Qt::UTC);
    }
    case TdsType::DateTimeOffsetN: {
        const std::size_t timeSize = TimeSize(column.Scale);
        if (size != timeSize + 5)
            BadLength(column);
        const std::int16_t offset = Load<std::int16_t>(data + timeSize + 3);
        if (offset < -840 || offset > 840)
            BadLength(column);
        const QDateTime utc(DateFromDays(ThreeBytes(data + timeSize)), TimeOfDay(column.Scale, data, timeSize), Qt::UTC);
        return utc.toOffsetFromUtc(offset * 60);
    }
    default:
        WrongType(column, "a date and time");
    }
}

QDate Date(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (column.Type != TdsType::DateN)
        WrongType(column, "a date");
    if (size != 3)
        BadLength(column);
    return DateFromDays(ThreeBytes(data));
}

QTime Time(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    if (column.Type != TdsType::TimeN)
        WrongType(column, "a time");
    if (size != TimeSize(column.Scale))
        BadLength(column);
    return TimeOfDay(column.Scale, data, size);
}

SqlDateTime ExactDateTime(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    SqlDateTime result;
    auto ticksOf = [](std::uint8_t scale, const std::uint8_t* bytes, std::size_t n) {
        std::uint64_t units = 0;
        for (std::size_t i = 0; i < n; ++i)
            units |= std::uint64_t(bytes[i]) << (8 * i);
        static constexpr std::uint64_t factor[8] = {10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
        const std::uint64_t ticks = units * factor[scale];
        if (ticks >= 864000000000ull)
            throw TdsProtocolException(QStringLiteral("The server sent a time of day out of range."));
        return static_cast<std::int64_t>(ticks);
    };
    switch (column.Type) {
    case TdsType::DateTime: case TdsType::DateTim4: case TdsType::DateTimN: {
        const QDateTime value = DateTime(column, data, size);
        result.Date = value.date();
        result.Ticks = std::int64_t(value.time().msecsSinceStartOfDay()) * 10000;
        result.Scale = size == 4 ? 0 : 3;
        return result;
    }
    case TdsType::DateN:
        result.Date = Date(column, data, size);
        result.HasTime = false;
        result.Scale = 0;
        return result;
    case TdsType::TimeN:
        if (size != TimeSize(column.Scale))
            BadLength(column);
        result.Ticks = ticksOf(column.Scale, data, size);
        result.Scale = column.Scale;
        return result;
    case TdsType::DateTime2N:
    case TdsType::DateTimeOffsetN: {
        const std::size_t timeSize = TimeSize(column.Scale);
        const bool offset = column.Type == TdsType::DateTimeOffsetN;
        if (size != timeSize + 3 + (offset ? 2 : 0))
            BadLength(column);
        result.Date = DateFromDays(ThreeBytes(data + timeSize));
        result.Ticks = ticksOf(column.Scale, data, timeSize);
        result.Scale = column.Scale;
        if (offset) {
            // Stored in UTC; shown, like the server shows it, in the value's own offset.
            const std::int16_t minutes = Load<std::int16_t>(data + timeSize + 3);
            if (minutes < -840 || minutes > 840)
                BadLength(column);
            result.OffsetMinutes = minutes;
            std::int64_t local = result.Ticks + std::int64_t(minutes) * 600000000;
            constexpr std::int64_t day = 864000000000;
            if (local < 0) {
                local += day;
                result.Date = result.Date.addDays(-1);
            } else if (local >= day) {
                local -= day;
                result.Date = result.Date.addDays(1);
            }
            result.Ticks = local;
        }
        return result;
    }
    default:
        WrongType(column, "a date or time");
    }
}

TdsValue Value(const TdsColumn& column, const std::uint8_t* data, std::size_t size)
{
    switch (column.Type) {
    case TdsType::Null:
        return std::monostate{};
    case TdsType::Bit: case TdsType::BitN:
        return Boolean(column, data, size);
    case TdsType::Int1: case TdsType::Int2: case TdsType::Int4: case TdsType::Int8: case TdsType::IntN: {
        const std::int64_t v = Integer(column, data, size);
        switch (size) {
        case 1: return static_cast<std::uint8_t>(v);
        case 2: return static_cast<std::int16_t>(v);
        case 4: return static_cast<std::int32_t>(v);
        default: return v;
        }
    }
    case TdsType::Flt4: case TdsType::Flt8: case TdsType::FltN:
        if (size == 4)
            return static_cast<float>(Floating(column, data, size));
        return Floating(column, data, size);
    case TdsType::Decimal: case TdsType::Numeric: case TdsType::DecimalN: case TdsType::NumericN:
    case TdsType::Money: case TdsType::Money4: case TdsType::MoneyN:
        return Decimal(column, data, size);
    case TdsType::Guid:
        return Guid(data, size);
    case TdsType::DateTime: case TdsType::DateTim4: case TdsType::DateTimN: case TdsType::DateTime2N:
    case TdsType::DateTimeOffsetN:
        return DateTime(column, data, size);
    case TdsType::DateN:
        return Date(column, data, size);
    case TdsType::TimeN:
        return Time(column, data, size);
    case TdsType::Variant: {
        // Base type, property byte count, properties, value.
        if (size < 2)
            BadLength(column);
        TdsColumn inner;
        inner.Name = column.Name;
        inner.Type = data[0];
        const std::size_t propertyBytes = data[1];
        if (size < 2 + propertyBytes)
            BadLength(column);
        const std::uint8_t* properties = data + 2;
        switch (inner.Type) {
        case TdsType::DecimalN: case TdsType::NumericN:
            if (propertyBytes < 2)
                BadLength(column);
            inner.Precision = properties[0];
            inner.Scale = properties[1];
            break;
        case TdsType::TimeN: case TdsType::DateTime2N: case TdsType::DateTimeOffsetN:
            if (propertyBytes < 1 || properties[0] > 7)
                BadLength(column);
            inner.Scale = properties[0];
            break;
        case TdsType::BigVarChar: case TdsType::BigChar: case TdsType::NVarChar: case TdsType::NChar:
            if (propertyBytes < 5)
                BadLength(column);
            std::memcpy(inner.Collation, properties, 5);
            break;
        case TdsType::Variant:
            BadLength(column); // a variant never nests
        default:
            break;
        }
        return Value(inner, data + 2 + propertyBytes, size - 2 - propertyBytes);
    }
    default:
        if (IsUnicodeText(column.Type) || IsCodePageText(column.Type))
            return Text(column, data, size);
        if (IsBinary(column.Type))
            return Bytes(column, data, size);
        throw TdsProtocolException(QStringLiteral("The server sent a value of unknown type 0x%1.").arg(column.Type, 2, 16, QLatin1Char('0')));
    }
}

} // namespace TdsDecode

} // namespace Tarnwick::Sql::Tds
