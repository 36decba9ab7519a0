#include "support/tds/ScriptedTdsWire.h"

#include "support/certs/KitFailure.h"

#include <QDate>
#include <QUuid>
#include <cmath>
#include <cstring>

namespace Tarnwick::Testing::TdsWire {
namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw KitFailure(message);
}

constexpr qint64 TicksPerSecond = 10'000'000;  // 100 ns units
constexpr qint64 TicksPerDay = 86'400 * TicksPerSecond;

int EffectiveScale(const TdsColumn& c)
{
    return c.Scale < 0 ? 7 : c.Scale;
}

int EffectivePrecision(const TdsColumn& c)
{
    return c.Precision <= 0 ? 18 : c.Precision;
}

int DecimalScale(const TdsColumn& c)
{
    return c.Scale < 0 ? 0 : c.Scale;
}

bool IsMax(const TdsColumn& c)
{
    return c.Length == TdsColumn::Max;
}

int CharLength(const TdsColumn& c)
{
    return c.Length == 0 ? 30 : c.Length;
}

int BinaryLength(const TdsColumn& c)
{
    return c.Length == 0 ? 8000 : c.Length;
}

int DecimalByteLength(int precision)
{
    if (precision <= 9)
        return 5;
    if (precision <= 19)
        return 9;
    if (precision <= 28)
        return 13;
    return 17;
}

int TimeByteLength(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// A NOT NULL column of these types travels in the fixed form without a length byte.
std::optional<quint8> FixedTypeId(TdsType type)
{
    switch (type) {
    case TdsType::TinyInt: return 0x30;
    case TdsType::Bit: return 0x32;
    case TdsType::SmallInt: return 0x34;
    case TdsType::Int: return 0x38;
    case TdsType::BigInt: return 0x7F;
    case TdsType::Real: return 0x3B;
    case TdsType::Float: return 0x3E;
    case TdsType::SmallMoney: return 0x7A;
    case TdsType::Money: return 0x3C;
    case TdsType::SmallDateTime: return 0x3A;
    case TdsType::DateTime: return 0x3D;
    default: return std::nullopt;
    }
}

int FixedSize(TdsType type)
{
    switch (type) {
    case TdsType::TinyInt: case TdsType::Bit: return 1;
    case TdsType::SmallInt: return 2;
    case TdsType::Int: case TdsType::Real: case TdsType::SmallMoney: case TdsType::SmallDateTime: return 4;
    default: return 8;
    }
}

bool UsesFixedForm(const TdsColumn& c)
{
    return !c.Nullable && FixedTypeId(c.Type).has_value();
}

bool IsPlp(const TdsColumn& c)
{
    switch (c.Type) {
    case TdsType::VarChar: case TdsType::NVarChar: case TdsType::VarBinary: return IsMax(c);
    case TdsType::Xml: case TdsType::Udt: return true;
    default: return false;
    }
}

// --- Value conversions -------------------------------------------------------------

qint64 AsInteger(const TdsValue& v)
{
    if (const auto* i = std::get_if<qint64>(&v.Value))
        return *i;
    if (const auto* b = std::get_if<bool>(&v.Value))
        return *b ? 1 : 0;
    if (const auto* s = std::get_if<QString>(&v.Value)) {
        bool ok = false;
        const qint64 parsed = s->toLongLong(&ok);
        if (ok)
            return parsed;
    }
    Fail(QStringLiteral("A scripted integer value is not an integer."));
}

double AsDouble(const TdsValue& v)
{
    if (const auto* d = std::get_if<double>(&v.Value))
        return *d;
    return static_cast<double>(AsInteger(v));
}

QString AsText(const TdsValue& v)
{
    if (const auto* s = std::get_if<QString>(&v.Value))
        return *s;
    if (const auto* i = std::get_if<qint64>(&v.Value))
        return QString::number(*i);
    Fail(QStringLiteral("A scripted text value is not text."));
}

QByteArray AsBytes(const TdsValue& v)
{
    if (const auto* b = std::get_if<QByteArray>(&v.Value))
        return *b;
    Fail(QStringLiteral("A scripted binary value is not a QByteArray."));
}

// Exact decimal text scaled to `scale` digits: the unsigned magnitude and the sign.
// Scanned by hand rather than by a pattern: generated results parse millions of these.
std::pair<unsigned __int128, bool> ScaledDecimal(const TdsValue& v, int scale)
{
    if (const auto* i = std::get_if<qint64>(&v.Value)) {
        unsigned __int128 magnitude = *i < 0 ? ~static_cast<quint64>(*i) + 1 : static_cast<quint64>(*i);
        for (int d = 0; d < scale; ++d)
            magnitude *= 10;
        return {magnitude, *i < 0};
    }
    const QString text = AsText(v).trimmed();
    qsizetype at = 0;
    const bool negative = at < text.size() && text[at] == QLatin1Char('-');
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
        ++at;
    unsigned __int128 magnitude = 0;
    int digits = 0;
    int decimals = -1;  // digits after the point; -1 before it
    for (; at < text.size(); ++at) {
        const QChar ch = text[at];
        if (ch == QLatin1Char('.') && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (!ch.isDigit())
            break;
        magnitude = magnitude * 10 + static_cast<unsigned>(ch.unicode() - u'0');
        ++digits;
        if (decimals >= 0)
            ++decimals;
    }
    if (at != text.size() || digits == 0)
        Fail(QStringLiteral("The scripted decimal value \"%1\" is not a number.").arg(text));
    decimals = std::max(decimals, 0);
    if (decimals > scale)
        Fail(QStringLiteral("The scripted decimal value \"%1\" has more than %2 decimals.").arg(text).arg(scale));
    for (; decimals < scale; ++decimals)
        magnitude *= 10;
    return {magnitude, negative};
}

qint64 MoneyUnits(const TdsValue& v)
{
    if (std::holds_alternative<qint64>(v.Value))
        return std::get<qint64>(v.Value) * 10000;
    const auto [magnitude, negative] = ScaledDecimal(v, 4);
    // Negated as unsigned, so the smallest money value does not overflow.
    const auto units = static_cast<quint64>(magnitude);
    return static_cast<qint64>(negative ? ~units + 1 : units);
}

struct ParsedTime {
    std::optional<QDate> Date;
    qint64 Ticks = 0;  // since midnight
    int OffsetMinutes = 0;
};

// "YYYY-MM-DD", "hh:mm[:ss[.fffffff]]", both joined by a space or "T", each optionally
// followed by an offset "+hh:mm"/"-hh:mm". Scanned by hand, as ScaledDecimal is.
ParsedTime ParseDateTime(const TdsValue& v)
{
    const QString text = AsText(v).trimmed();
    qsizetype at = 0;
    auto number = [&](int width) {
        int value = 0;
        for (int i = 0; i < width; ++i, ++at) {
            if (at >= text.size() || !text[at].isDigit())
                Fail(QStringLiteral("The scripted date or time \"%1\" is not understood.").arg(text));
            value = value * 10 + (text[at].unicode() - u'0');
        }
        return value;
    };
    auto expect = [&](char ch) {
        if (at >= text.size() || text[at] != QLatin1Char(ch))
            Fail(QStringLiteral("The scripted date or time \"%1\" is not understood.").arg(text));
        ++at;
    };
    ParsedTime result;
    if (text.size() >= 10 && text[4] == QLatin1Char('-')) {
        const int year = number(4);
        expect('-');
        const int month = number(2);
        expect('-');
        const int day = number(2);
        result.Date = QDate(year, month, day);
        if (!result.Date->isValid())
            Fail(QStringLiteral("The scripted date \"%1\" does not exist.").arg(text));
        if (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('T')))
            ++at;
    }
    if (at + 2 < text.size() && text[at + 2] == QLatin1Char(':')) {
        const qint64 hours = number(2);
        expect(':');
        const qint64 minutes = number(2);
        qint64 seconds = 0;
        qint64 fraction = 0;
        if (at < text.size() && text[at] == QLatin1Char(':')) {
            ++at;
            seconds = number(2);
            if (at < text.size() && text[at] == QLatin1Char('.')) {
                ++at;
                int places = 0;
                for (; at < text.size() && text[at].isDigit() && places < 7; ++at, ++places)
                    fraction = fraction * 10 + (text[at].unicode() - u'0');
                for (; places < 7; ++places)
                    fraction *= 10;
            }
        }
        result.Ticks = (hours * 3600 + minutes * 60 + seconds) * TicksPerSecond + fraction;
    }
    while (at < text.size() && text[at] == QLatin1Char(' '))
        ++at;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
        const bool negative = text[at] == QLatin1Char('-');
        ++at;
        const int hours = number(2);
        expect(':');
        result.OffsetMinutes = (hours * 60 + number(2)) * (negative ? -1 : 1);
    }
    if (at != text.size() || text.isEmpty())
        Fail(QStringLiteral("The scripted date or time \"%1\" is not understood.").arg(text));
    return result;
}

qint64 DaysSince(const QDate& date, int year)
{
    return date.toJulianDay() - QDate(year, 1, 1).toJulianDay();
}

void WriteLE(Writer& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.U8(static_cast<quint8>(value >> (8 * i)));
}

QByteArray GuidBytes(const TdsValue& v)
{
    const QString text = AsText(v);
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text.count(QLatin1Char('0')) != 32)
        Fail(QStringLiteral("The scripted uniqueidentifier \"%1\" is not a GUID.").arg(text));
    QByteArray bytes = uuid.toRfc4122();
    // The first three groups travel little-endian.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    return bytes;
}

QByteArray EncodeText(const TdsColumn& c, const QString& text)
{
    switch (c.Type) {
    case TdsType::NChar: case TdsType::NVarChar: case TdsType::NText: case TdsType::Xml: {
        QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return bytes;
    }
    default:
        // The default collation's code page, Windows-1252, agrees with Latin-1 on
        // everything the tests send.
        return text.toLatin1();
    }
}

void WritePlp(Writer& out, const QByteArray& data, int chunkSize)
{
    out.U64(static_cast<quint64>(data.size()));
    const int chunk = chunkSize > 0 ? chunkSize : 8000;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        const qsizetype n = std::min<qsizetype>(chunk, data.size() - at);
        out.U32(static_cast<quint32>(n));
        out.Bytes.append(data.constData() + at, n);
    }
    out.U32(0);
}

void WriteTimeBytes(Writer& out, qint64 ticks, int scale)
{
    qint64 units = ticks;
    for (int i = scale; i < 7; ++i)
        units /= 10;
    WriteLE(out, static_cast<quint64>(units), TimeByteLength(scale));
}

QByteArray VariableBytes(const TdsColumn& c, const TdsValue& v)
{
    switch (c.Type) {
    case TdsType::Char: case TdsType::NChar: {
        const QString text = AsText(v);
        return EncodeText(c, text.leftJustified(CharLength(c), QLatin1Char(' ')));
    }
    case TdsType::VarChar: case TdsType::NVarChar: case TdsType::Text: case TdsType::NText: case TdsType::Xml:
        return EncodeText(c, AsText(v));
    case TdsType::Binary: {
        QByteArray bytes = AsBytes(v);
        if (bytes.size() < BinaryLength(c))
            bytes.append(QByteArray(BinaryLength(c) - bytes.size(), '\0'));
        return bytes;
    }
    default:
        return AsBytes(v);
    }
}

void WriteSqlVariant(Writer& out, const TdsValue& v)
{
    if (v.IsNull()) {
        out.U32(0);
        return;
    }
    Writer inner;
    if (const auto* d = std::get_if<double>(&v.Value)) {
        inner.U8(0x3E);
        inner.U8(0);
        quint64 bits;
        std::memcpy(&bits, d, 8);
        inner.U64(bits);
    } else if (const auto* s = std::get_if<QString>(&v.Value)) {
        inner.U8(0xE7);
        inner.U8(7);
        inner.U16(8000);
        inner.Raw(DefaultCollation());
        inner.Utf16(*s);
    } else {
        inner.U8(0x38);
        inner.U8(0);
        inner.U32(static_cast<quint32>(AsInteger(v)));
    }
    out.U32(static_cast<quint32>(inner.Bytes.size()));
    out.Raw(inner.Bytes);
}

// A fixed-size numeric or date value without its length byte.
void WriteFixedValue(Writer& out, const TdsColumn& c, const TdsValue& v)
{
    switch (c.Type) {
    case TdsType::TinyInt: case TdsType::Bit: out.U8(static_cast<quint8>(AsInteger(v))); break;
    case TdsType::SmallInt: out.U16(static_cast<quint16>(AsInteger(v))); break;
    case TdsType::Int: out.U32(static_cast<quint32>(AsInteger(v))); break;
    case TdsType::BigInt: out.U64(static_cast<quint64>(AsInteger(v))); break;
    case TdsType::Real: {
        const float f = static_cast<float>(AsDouble(v));
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        out.U32(bits);
        break;
    }
    case TdsType::Float: {
        const double d = AsDouble(v);
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        out.U64(bits);
        break;
    }
    case TdsType::SmallMoney: out.U32(static_cast<quint32>(static_cast<qint32>(MoneyUnits(v)))); break;
    case TdsType::Money: {
        const auto units = static_cast<quint64>(MoneyUnits(v));
        out.U32(static_cast<quint32>(units >> 32));
        out.U32(static_cast<quint32>(units));
        break;
    }
    case TdsType::SmallDateTime: {
        const ParsedTime t = ParseDateTime(v);
        out.U16(static_cast<quint16>(DaysSince(t.Date.value_or(QDate(1900, 1, 1)), 1900)));
        out.U16(static_cast<quint16>(t.Ticks / (60 * TicksPerSecond)));
        break;
    }
    case TdsType::DateTime: {
        const ParsedTime t = ParseDateTime(v);
        qint64 days = DaysSince(t.Date.value_or(QDate(1900, 1, 1)), 1900);
        // 1/300 second units, rounded as SQL Server rounds.
        qint64 units = (t.Ticks * 300 + TicksPerSecond / 2) / TicksPerSecond;
        if (units >= 300LL * 86400) {
            units -= 300LL * 86400;
            ++days;
        }
        out.U32(static_cast<quint32>(static_cast<qint32>(days)));
        out.U32(static_cast<quint32>(units));
        break;
    }
    default:
        Fail(QStringLiteral("Internal: not a fixed-size type."));
    }
}

} // namespace

void Writer::U16(quint16 v)
{
    U8(static_cast<quint8>(v));
    U8(static_cast<quint8>(v >> 8));
}

void Writer::U16BE(quint16 v)
{
    U8(static_cast<quint8>(v >> 8));
    U8(static_cast<quint8>(v));
}

void Writer::U32(quint32 v)
{
    U16(static_cast<quint16>(v));
    U16(static_cast<quint16>(v >> 16));
}

void Writer::U32BE(quint32 v)
{
    U16BE(static_cast<quint16>(v >> 16));
    U16BE(static_cast<quint16>(v));
}

void Writer::U64(quint64 v)
{
    U32(static_cast<quint32>(v));
    U32(static_cast<quint32>(v >> 32));
}

void Writer::Utf16(const QString& text)
{
    for (const QChar ch : text)
        U16(ch.unicode());
}

// A count that would wrap is a fault of the script, not something to send.
void Writer::BVarChar(const QString& text)
{
    if (text.size() > 0xFF)
        throw KitFailure(QStringLiteral("A B_VARCHAR of %1 characters cannot be written.").arg(text.size()));
    U8(static_cast<quint8>(text.size()));
    Utf16(text);
}

void Writer::UsVarChar(const QString& text)
{
    if (text.size() > 0xFFFF)
        throw KitFailure(QStringLiteral("A US_VARCHAR of %1 characters cannot be written.").arg(text.size()));
    U16(static_cast<quint16>(text.size()));
    Utf16(text);
}

void Writer::BVarByte(const QByteArray& v)
{
    U8(static_cast<quint8>(v.size()));
    Raw(v);
}

void Reader::Need(qsizetype count) const
{
    if (count < 0 || position_ + count > data_.size())
        Fail(QStringLiteral("The client's message ended early (needed %1 bytes at offset %2 of %3).")
                 .arg(count)
                 .arg(position_)
                 .arg(data_.size()));
}

quint8 Reader::U8()
{
    Need(1);
    return static_cast<quint8>(data_[position_++]);
}

quint16 Reader::U16()
{
    const quint16 low = U8();
    return static_cast<quint16>(low | (U8() << 8));
}

quint16 Reader::U16BE()
{
    const quint16 high = U8();
    return static_cast<quint16>((high << 8) | U8());
}

quint32 Reader::U32()
{
    const quint32 low = U16();
    return low | (static_cast<quint32>(U16()) << 16);
}

quint32 Reader::U32BE()
{
    const quint32 high = U16BE();
    return (high << 16) | U16BE();
}

quint64 Reader::U64()
{
    const quint64 low = U32();
    return low | (static_cast<quint64>(U32()) << 32);
}

QByteArray Reader::Bytes(qsizetype count)
{
    Need(count);
    QByteArray result = data_.mid(position_, count);
    position_ += count;
    return result;
}

QString Reader::Utf16(qsizetype characters)
{
    const QByteArray bytes = Bytes(characters * 2);
    QString text(characters, Qt::Uninitialized);
    for (qsizetype i = 0; i < characters; ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<quint8>(bytes[2 * i]) | (static_cast<quint8>(bytes[2 * i + 1]) << 8)));
    return text;
}

QString Reader::BVarChar()
{
    return Utf16(U8());
}

QString Reader::UsVarChar()
{
    return Utf16(U16());
}

QByteArray DefaultCollation()
{
    return QByteArray::fromHex("0904d00034");
}

namespace {

void WriteTypeInfo(Writer& out, const TdsColumn& c)
{
    if (UsesFixedForm(c)) {
        out.U8(*FixedTypeId(c.Type));
    } else {
        switch (c.Type) {
        case TdsType::TinyInt: case TdsType::SmallInt: case TdsType::Int: case TdsType::BigInt:
            out.U8(0x26);
            out.U8(static_cast<quint8>(FixedSize(c.Type)));
            break;
        case TdsType::Bit: out.U8(0x68); out.U8(1); break;
        case TdsType::Real: case TdsType::Float:
            out.U8(0x6D);
            out.U8(static_cast<quint8>(FixedSize(c.Type)));
            break;
        case TdsType::SmallMoney: case TdsType::Money:
            out.U8(0x6E);
            out.U8(static_cast<quint8>(FixedSize(c.Type)));
            break;
        case TdsType::SmallDateTime: case TdsType::DateTime:
            out.U8(0x6F);
            out.U8(static_cast<quint8>(FixedSize(c.Type)));
            break;
        case TdsType::Decimal: case TdsType::Numeric:
            out.U8(c.Type == TdsType::Decimal ? 0x6A : 0x6C);
            out.U8(static_cast<quint8>(DecimalByteLength(EffectivePrecision(c))));
            out.U8(static_cast<quint8>(EffectivePrecision(c)));
            out.U8(static_cast<quint8>(DecimalScale(c)));
            break;
        case TdsType::Date: out.U8(0x28); break;
        case TdsType::Time: out.U8(0x29); out.U8(static_cast<quint8>(EffectiveScale(c))); break;
        case TdsType::DateTime2: out.U8(0x2A); out.U8(static_cast<quint8>(EffectiveScale(c))); break;
        case TdsType::DateTimeOffset: out.U8(0x2B); out.U8(static_cast<quint8>(EffectiveScale(c))); break;
        case TdsType::Char: case TdsType::VarChar: case TdsType::NChar: case TdsType::NVarChar: {
            const bool wide = c.Type == TdsType::NChar || c.Type == TdsType::NVarChar;
            out.U8(c.Type == TdsType::Char ? 0xAF : c.Type == TdsType::VarChar ? 0xA7 : c.Type == TdsType::NChar ? 0xEF : 0xE7);
            out.U16(IsMax(c) ? 0xFFFF : static_cast<quint16>(CharLength(c) * (wide ? 2 : 1)));
            out.Raw(DefaultCollation());
            break;
        }
        case TdsType::Binary: case TdsType::VarBinary:
            out.U8(c.Type == TdsType::Binary ? 0xAD : 0xA5);
            out.U16(IsMax(c) ? 0xFFFF : static_cast<quint16>(BinaryLength(c)));
            break;
        case TdsType::Timestamp: out.U8(0xAD); out.U16(8); break;
        case TdsType::Text: case TdsType::NText: case TdsType::Image:
            out.U8(c.Type == TdsType::Text ? 0x23 : c.Type == TdsType::NText ? 0x63 : 0x22);
            out.U32(c.Type == TdsType::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
            if (c.Type != TdsType::Image)
                out.Raw(DefaultCollation());
            // The table the column comes from, in parts.
            out.U8(2);
            out.UsVarChar(QStringLiteral("dbo"));
            out.UsVarChar(QStringLiteral("scripted"));
            break;
        case TdsType::Xml: out.U8(0xF1); out.U8(0); break;
        case TdsType::UniqueIdentifier: out.U8(0x24); out.U8(16); break;
        case TdsType::SqlVariant: out.U8(0x62); out.U32(8009); break;
        case TdsType::Udt:
            out.U8(0xF0);
            out.U16(0xFFFF);
            out.BVarChar(QStringLiteral("master"));
            out.BVarChar(QStringLiteral("sys"));
            out.BVarChar(c.UdtName);
            out.UsVarChar(QStringLiteral("Microsoft.SqlServer.Types.SqlHierarchyId, Microsoft.SqlServer.Types, "
                                         "Version=11.0.0.0, Culture=neutral, PublicKeyToken=89845dcd8080cc91"));
            break;
        }
    }
}

} // namespace

void WriteColMetadata(Writer& out, const std::vector<TdsColumn>& columns)
{
    out.U8(TokenColMetadata);
    out.U16(static_cast<quint16>(columns.size()));
    for (const TdsColumn& c : columns) {
        out.U32(c.Type == TdsType::Timestamp ? 0x50 : 0);  // user type: timestamp is 80
        quint16 flags = c.Nullable ? 0x0001 : 0x0000;
        flags |= c.Type == TdsType::Timestamp ? 0x0000 : 0x0008;  // updatable: unknown
        out.U16(flags);
        WriteTypeInfo(out, c);
        out.BVarChar(c.Name);
    }
}

namespace {

void WriteValue(Writer& out, const TdsColumn& c, const TdsValue& v, int plpChunkSize)
{
    if (UsesFixedForm(c)) {
        if (v.IsNull())
            Fail(QStringLiteral("Column %1 is NOT NULL but a scripted row holds NULL.").arg(c.Name));
        WriteFixedValue(out, c, v);
        return;
    }
    if (IsPlp(c)) {
        if (v.IsNull())
            out.U64(~0ULL);
        else
            WritePlp(out, VariableBytes(c, v), plpChunkSize);
        return;
    }
    switch (c.Type) {
    case TdsType::TinyInt: case TdsType::SmallInt: case TdsType::Int: case TdsType::BigInt: case TdsType::Bit:
    case TdsType::Real: case TdsType::Float: case TdsType::SmallMoney: case TdsType::Money:
    case TdsType::SmallDateTime: case TdsType::DateTime:
        if (v.IsNull()) {
            out.U8(0);
        } else {
            out.U8(static_cast<quint8>(FixedSize(c.Type)));
            WriteFixedValue(out, c, v);
        }
        break;
    case TdsType::Decimal: case TdsType::Numeric: {
        if (v.IsNull()) {
            out.U8(0);
            break;
        }
        const int length = DecimalByteLength(EffectivePrecision(c));
        const auto [magnitude, negative] = ScaledDecimal(v, DecimalScale(c));
        out.U8(static_cast<quint8>(length));
        out.U8(negative ? 0 : 1);
        for (int b = 0; b < length - 1; ++b)
            out.U8(static_cast<quint8>(magnitude >> (8 * b)));
        break;
    }
    case TdsType::Date: case TdsType::Time: case TdsType::DateTime2: case TdsType::DateTimeOffset: {
        if (v.IsNull()) {
            out.U8(0);
            break;
        }
        const ParsedTime t = ParseDateTime(v);
        const int scale = EffectiveScale(c);
        qint64 days = DaysSince(t.Date.value_or(QDate(1, 1, 1)), 1);
        qint64 ticks = t.Ticks;
        if (c.Type == TdsType::DateTimeOffset) {
            // Stored in UTC with the offset beside it.
            qint64 total = days * TicksPerDay + ticks - static_cast<qint64>(t.OffsetMinutes) * 60 * TicksPerSecond;
            days = total / TicksPerDay;
            ticks = total % TicksPerDay;
            if (ticks < 0) {
                ticks += TicksPerDay;
                --days;
            }
        }
        const int timeLength = TimeByteLength(scale);
        switch (c.Type) {
        case TdsType::Date: out.U8(3); WriteLE(out, static_cast<quint64>(days), 3); break;
        case TdsType::Time: out.U8(static_cast<quint8>(timeLength)); WriteTimeBytes(out, ticks, scale); break;
        case TdsType::DateTime2:
            out.U8(static_cast<quint8>(timeLength + 3));
            WriteTimeBytes(out, ticks, scale);
            WriteLE(out, static_cast<quint64>(days), 3);
            break;
        default:
            out.U8(static_cast<quint8>(timeLength + 5));
            WriteTimeBytes(out, ticks, scale);
            WriteLE(out, static_cast<quint64>(days), 3);
            out.U16(static_cast<quint16>(static_cast<qint16>(t.OffsetMinutes)));
            break;
        }
        break;
    }
    case TdsType::Char: case TdsType::VarChar: case TdsType::NChar: case TdsType::NVarChar:
    case TdsType::Binary: case TdsType::VarBinary: case TdsType::Timestamp:
        if (v.IsNull()) {
            out.U16(0xFFFF);
        } else {
            const QByteArray bytes = VariableBytes(c, v);
            out.U16(static_cast<quint16>(bytes.size()));
            out.Raw(bytes);
        }
        break;
    case TdsType::Text: case TdsType::NText: case TdsType::Image:
        if (v.IsNull()) {
            out.U8(0);
        } else {
            const QByteArray bytes = VariableBytes(c, v);
            out.U8(16);
            out.Raw(QByteArray(16, '\x01'));  // text pointer
            out.Raw(QByteArray(8, '\x02'));   // timestamp
            out.U32(static_cast<quint32>(bytes.size()));
            out.Raw(bytes);
        }
        break;
    case TdsType::UniqueIdentifier:
        if (v.IsNull()) {
            out.U8(0);
        } else {
            out.U8(16);
            out.Raw(GuidBytes(v));
        }
        break;
    case TdsType::SqlVariant: WriteSqlVariant(out, v); break;
    case TdsType::Xml: case TdsType::Udt: break;  // PLP, handled above
    }
}

} // namespace

void WriteRow(Writer& out, const std::vector<TdsColumn>& columns, const TdsRow& row, bool nullBitmap, int plpChunkSize)
{
    if (row.size() != columns.size())
        Fail(QStringLiteral("A scripted row has %1 values for %2 columns.").arg(row.size()).arg(columns.size()));
    out.U8(nullBitmap ? TokenNbcRow : TokenRow);
    if (nullBitmap) {
        QByteArray bitmap((static_cast<qsizetype>(columns.size()) + 7) / 8, '\0');
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i].IsNull())
                bitmap[static_cast<qsizetype>(i / 8)] = static_cast<char>(bitmap[static_cast<qsizetype>(i / 8)] | (1 << (i % 8)));
        out.Raw(bitmap);
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        const TdsColumn& c = columns[i];
        const TdsValue& v = row[i];
        if (v.IsNull() && nullBitmap)
            continue;
        WriteValue(out, c, v, plpChunkSize);
    }
}

void WriteDone(Writer& out, quint8 token, quint16 status, quint16 command, quint64 rowCount)
{
    out.U8(token);
    out.U16(status);
    out.U16(command);
    out.U64(rowCount);
}

void WriteMessage(Writer& out, const TdsMessage& message, const QString& serverName)
{
    Writer body;
    body.U32(static_cast<quint32>(message.Number));
    body.U8(message.State);
    body.U8(message.Class);
    body.UsVarChar(message.Text);
    body.BVarChar(serverName);
    body.BVarChar(message.ProcName);
    body.U32(static_cast<quint32>(message.Line));
    out.U8(message.Class > 10 ? TokenError : TokenInfo);
    out.U16(static_cast<quint16>(body.Bytes.size()));
    out.Raw(body.Bytes);
}

void WriteReturnValue(Writer& out, quint16 ordinal, const QString& name, const TdsColumn& column, const TdsValue& value)
{
    out.U8(TokenReturnValue);
    out.U16(ordinal);
    out.BVarChar(name);
    out.U8(0x01);  // an output parameter
    out.U32(0);
    out.U16(column.Nullable ? 0x0001 : 0x0000);
    WriteTypeInfo(out, column);
    WriteValue(out, column, value, 8000);
}

void WriteReturnStatus(Writer& out, qint32 status)
{
    out.U8(TokenReturnStatus);
    out.U32(static_cast<quint32>(status));
}

void WriteEnvChangeText(Writer& out, quint8 type, const QString& newValue, const QString& oldValue)
{
    Writer body;
    body.U8(type);
    body.BVarChar(newValue);
    body.BVarChar(oldValue);
    out.U8(TokenEnvChange);
    out.U16(static_cast<quint16>(body.Bytes.size()));
    out.Raw(body.Bytes);
}

void WriteEnvChangeBytes(Writer& out, quint8 type, const QByteArray& newValue, const QByteArray& oldValue)
{
    Writer body;
    body.U8(type);
    body.BVarByte(newValue);
    body.BVarByte(oldValue);
    out.U8(TokenEnvChange);
    out.U16(static_cast<quint16>(body.Bytes.size()));
    out.Raw(body.Bytes);
}

void WriteRoutingEnvChange(Writer& out, const QString& host, quint16 port)
{
    Writer value;
    value.U8(0);  // protocol: TCP
    value.U16(port);
    value.UsVarChar(host);
    Writer body;
    body.U8(20);
    body.U16(static_cast<quint16>(value.Bytes.size()));
    body.Raw(value.Bytes);
    body.U16(0);  // no old value
    out.U8(TokenEnvChange);
    out.U16(static_cast<quint16>(body.Bytes.size()));
    out.Raw(body.Bytes);
}

namespace {

QByteArray ReadPlp(Reader& in, bool& isNull)
{
    const quint64 total = in.U64();
    isNull = total == ~0ULL;
    QByteArray data;
    if (isNull)
        return data;
    for (;;) {
        const quint32 chunk = in.U32();
        if (chunk == 0)
            break;
        data.append(in.Bytes(chunk));
    }
    return data;
}

QString Utf16Text(const QByteArray& bytes)
{
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QString SignedLE(const QByteArray& bytes)
{
    qint64 value = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        value = static_cast<qint64>((static_cast<quint64>(value) << 8) | static_cast<quint8>(bytes[i]));
    const int shift = 64 - 8 * static_cast<int>(bytes.size());
    if (shift > 0 && shift < 64)
        value = (value << shift) >> shift;  // sign-extend
    return QString::number(value);
}

QString FloatText(const QByteArray& bytes)
{
    if (bytes.size() == 4) {
        float f;
        std::memcpy(&f, bytes.constData(), 4);
        return QString::number(static_cast<double>(f), 'g', 9);
    }
    double d;
    std::memcpy(&d, bytes.constData(), 8);
    return QString::number(d, 'g', 17);
}

} // namespace

RecordedParameter ReadParameter(Reader& in)
{
    RecordedParameter p;
    p.Name = in.BVarChar();
    p.Output = (in.U8() & 0x01) != 0;
    p.TypeId = in.U8();
    const quint8 type = p.TypeId;
    auto set = [&p](std::optional<QString> text) { p.Text = std::move(text); };
    switch (type) {
    case 0x1F: set(std::nullopt); break;
    case 0x30: case 0x32: set(SignedLE(in.Bytes(1))); break;
    case 0x34: set(SignedLE(in.Bytes(2))); break;
    case 0x38: set(SignedLE(in.Bytes(4))); break;
    case 0x7F: set(SignedLE(in.Bytes(8))); break;
    case 0x3B: set(FloatText(in.Bytes(4))); break;
    case 0x3E: set(FloatText(in.Bytes(8))); break;
    case 0x7A: case 0x3A: set(QString::fromLatin1(in.Bytes(4).toHex())); break;
    case 0x3C: case 0x3D: set(QString::fromLatin1(in.Bytes(8).toHex())); break;
    case 0x26: case 0x68: case 0x6D: case 0x6E: case 0x6F: case 0x24: {
        in.U8();  // max length
        const quint8 length = in.U8();
        if (length == 0) {
            set(std::nullopt);
            break;
        }
        const QByteArray bytes = in.Bytes(length);
        if (type == 0x26 || type == 0x68)
            set(type == 0x26 && length == 1 ? QString::number(static_cast<quint8>(bytes[0])) : SignedLE(bytes));
        else if (type == 0x6D)
            set(FloatText(bytes));
        else
            set(QString::fromLatin1(bytes.toHex()));
        break;
    }
    case 0x6A: case 0x6C: case 0x28: case 0x29: case 0x2A: case 0x2B: {
        if (type == 0x6A || type == 0x6C) {
            in.U8();
            in.U8();
            in.U8();
        } else if (type != 0x28) {
            in.U8();
        }
        const quint8 length = in.U8();
        if (length == 0)
            set(std::nullopt);
        else
            set(QString::fromLatin1(in.Bytes(length).toHex()));
        break;
    }
    case 0xA7: case 0xAF: case 0xE7: case 0xEF: case 0xA5: case 0xAD: {
        const quint16 maxLength = in.U16();
        const bool isText = type != 0xA5 && type != 0xAD;
        if (isText)
            in.Bytes(5);
        QByteArray bytes;
        bool isNull = false;
        if (maxLength == 0xFFFF) {
            bytes = ReadPlp(in, isNull);
        } else {
            const quint16 length = in.U16();
            isNull = length == 0xFFFF;
            if (!isNull)
                bytes = in.Bytes(length);
        }
        if (isNull)
            set(std::nullopt);
        else if (type == 0xE7 || type == 0xEF)
            set(Utf16Text(bytes));
        else if (isText)
            set(QString::fromLatin1(bytes));
        else
            set(QString::fromLatin1(bytes.toHex()));
        break;
    }
    case 0x23: case 0x63: case 0x22: {
        in.U32();
        if (type != 0x22)
            in.Bytes(5);
        const quint32 length = in.U32();
        if (length == 0xFFFFFFFF) {
            set(std::nullopt);
            break;
        }
        const QByteArray bytes = in.Bytes(length);
        set(type == 0x63 ? Utf16Text(bytes) : type == 0x23 ? QString::fromLatin1(bytes) : QString::fromLatin1(bytes.toHex()));
        break;
    }
    case 0xF1: {
        if (in.U8() != 0) {
            in.BVarChar();
            in.BVarChar();
            in.UsVarChar();
        }
        bool isNull = false;
        const QByteArray bytes = ReadPlp(in, isNull);
        set(isNull ? std::nullopt : std::optional<QString>(Utf16Text(bytes)));
        break;
    }
    default:
        Fail(QStringLiteral("The scripted server cannot read an RPC parameter of type 0x%1.").arg(type, 2, 16, QLatin1Char('0')));
    }
    return p;
}

QString DecodePassword(const QByteArray& obfuscated)
{
    QByteArray plain(obfuscated.size(), '\0');
    for (qsizetype i = 0; i < obfuscated.size(); ++i) {
        const auto b = static_cast<quint8>(static_cast<quint8>(obfuscated[i]) ^ 0xA5);
        plain[i] = static_cast<char>(static_cast<quint8>((b << 4) | (b >> 4)));
    }
    return Utf16Text(plain);
}

} // namespace Tarnwick::Testing::TdsWire
