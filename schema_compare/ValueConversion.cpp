#include "schema_compare/ValueConversion.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace Tarnwick::SchemaCompare {

namespace {

using Outcome = ValueConversion::Outcome;

// ---- the types -----------------------------------------------------------------------

enum class Family {
    Exact,          // bit, the integers, decimal, numeric, money, smallmoney
    Approximate,    // float, real
    Characters,     // char, varchar, text: bytes of a code page
    Unicode,        // nchar, nvarchar, ntext, sysname
    Binary,         // binary, varbinary, image
    Date,           // date
    Time,           // time(n)
    DateTime2,      // datetime2(n)
    DateTimeOffset, // datetimeoffset(n)
    DateTime,       // datetime
    SmallDateTime,  // smalldatetime
    Other,
};

// Unbounded: max, text, ntext, image.
constexpr int Unbounded = -1;

struct Type {
    Family Kind = Family::Other;
    QString Name;
    // Exact numbers: the digits to the right of the point, the digits needed to the left
    // (the smallest d with every value below 10^d), and the bounds of the whole part.
    int Scale = 0;
    int Digits = 0;
    __int128 Min = 0;
    __int128 Max = 0;
    // Approximate numbers: the bits of the mantissa.
    int Bits = 0;
    // Strings and binary: the length in characters (bytes for non-Unicode and binary).
    int Length = 0;
    // Time, datetime2 and datetimeoffset: the digits of the fractional second.
    int Fraction = 7;
    // A fixed-length string or binary, padded to its length.
    bool Fixed = false;
};

__int128 Power10(int n)
{
    __int128 value = 1;
    for (int i = 0; i < n; ++i)
        value *= 10;
    return value;
}

Type Exact(const QString& name, int scale, int digits, __int128 min, __int128 max)
{
    Type t;
    t.Kind = Family::Exact;
    t.Name = name;
    t.Scale = scale;
    t.Digits = digits;
    t.Min = min;
    t.Max = max;
    return t;
}

// "varchar(20)", "[decimal](10, 2)", "nvarchar(max)", "float": the name in lower case
// and its numbers, max as Unbounded; none for a text that is not of this shape.
std::optional<std::pair<QString, QList<int>>> Split(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*\\[?([A-Za-z0-9_]+)\\]?\\s*(?:\\(([^()]*)\\))?\\s*$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QList<int> numbers;
    if (match.hasCaptured(2)) {
        for (const QString& part : match.captured(2).split(u',')) {
            const QString item = part.trimmed();
            if (item.compare(QStringLiteral("max"), Qt::CaseInsensitive) == 0) {
                numbers.append(Unbounded);
                continue;
            }
            bool ok = false;
            const int n = item.toInt(&ok);
            if (!ok || n < 0)
                return std::nullopt;
            numbers.append(n);
        }
    }
    return std::make_pair(match.captured(1).toLower(), numbers);
}

Type Parse(const QString& text)
{
    Type other;
    const auto split = Split(text);
    if (!split)
        return other;
    const QString& name = split->first;
    const QList<int>& n = split->second;
    const auto arg = [&](int i, int fallback) { return i < n.size() ? n[i] : fallback; };
    other.Name = name;

    if (name == u"bit")
        return Exact(name, 0, 1, 0, 1);
    if (name == u"tinyint")
        return Exact(name, 0, 3, 0, 255);
    if (name == u"smallint")
        return Exact(name, 0, 5, -32768, 32767);
    if (name == u"int")
        return Exact(name, 0, 10, -__int128(2147483648LL), 2147483647LL);
    if (name == u"bigint")
        return Exact(name, 0, 19, -__int128(9223372036854775807LL) - 1, 9223372036854775807LL);
    if (name == u"money")
        return Exact(name, 4, 15, -__int128(922337203685477LL), 922337203685477LL);
    if (name == u"smallmoney")
        return Exact(name, 4, 6, -214748, 214748);
    if (name == u"decimal" || name == u"numeric") {
        const int precision = arg(0, 18);
        const int scale = arg(1, 0);
        if (precision < 1 || precision > 38 || scale > precision)
            return other;
        const __int128 whole = Power10(precision - scale) - 1;
        return Exact(name, scale, precision - scale, -whole, whole);
    }
    Type t;
    t.Name = name;
    if (name == u"float" || name == u"real") {
        t.Kind = Family::Approximate;
        t.Bits = name == u"real" || arg(0, 53) <= 24 ? 24 : 53;
        return t;
    }
    if (name == u"char" || name == u"varchar" || name == u"text" || name == u"nchar" || name == u"nvarchar"
        || name == u"ntext" || name == u"sysname") {
        t.Kind = name.startsWith(u'n') || name == u"sysname" ? Family::Unicode : Family::Characters;
        t.Length = name == u"text" || name == u"ntext" ? Unbounded : name == u"sysname" ? 128 : arg(0, 1);
        t.Fixed = name == u"char" || name == u"nchar";
        return t;
    }
    if (name == u"binary" || name == u"varbinary" || name == u"image") {
        t.Kind = Family::Binary;
        t.Length = name == u"image" ? Unbounded : arg(0, 1);
        t.Fixed = name == u"binary";
        return t;
    }
    if (name == u"date" || name == u"datetime" || name == u"smalldatetime") {
        t.Kind = name == u"date" ? Family::Date : name == u"datetime" ? Family::DateTime : Family::SmallDateTime;
        return t;
    }
    if (name == u"time" || name == u"datetime2" || name == u"datetimeoffset") {
        t.Kind = name == u"time" ? Family::Time : name == u"datetime2" ? Family::DateTime2 : Family::DateTimeOffset;
        t.Fraction = arg(0, 7);
        return t;
    }
    return other;
}

bool Fits(int from, int to)
{
    return to == Unbounded || (from != Unbounded && from <= to);
}

// ---- the conversions -------------------------------------------------------------------

// An exact number to another: every value is kept when the new type has as many digits
// to the right of the point and holds the whole range. Otherwise a value that needs a
// smaller scale is rounded or cut (decimal to int cuts, money to int rounds) and any
// number becomes 1 in a bit, without an error; one that only needs a wider range fails
// with an arithmetic overflow.
Outcome ExactToExact(const Type& f, const Type& t)
{
    bool kept = f.Scale <= t.Scale;
    if (kept) {
        if (t.Name == u"bit")
            kept = f.Name == u"bit";
        else if (t.Name == u"decimal" || t.Name == u"numeric")
            kept = f.Digits <= t.Digits;
        else if (t.Scale == 0)
            kept = f.Min >= t.Min && f.Max <= t.Max;
        else // money, smallmoney: the whole part's bounds, with a fraction of .58 at most past them
            kept = (f.Max < t.Max || (f.Max == t.Max && (f.Scale == 0 || f.Name == t.Name)))
                && (f.Min > t.Min || (f.Min == t.Min && (f.Scale == 0 || f.Name == t.Name)));
    }
    if (kept)
        return Outcome::KeepsEveryValue;
    if (t.Name == u"bit" || f.Scale > t.Scale)
        return Outcome::MayChangeValues;
    return Outcome::StopsWhereAValueDoesNotFit;
}

// Whole numbers up to the mantissa's bits are held exactly by float and real; real to
// float is exact. Everything else between the numbers is rounded or cut.
Outcome ToApproximate(const Type& f, const Type& t)
{
    if (f.Kind == Family::Approximate)
        return f.Bits <= t.Bits ? Outcome::KeepsEveryValue : Outcome::MayChangeValues;
    if (f.Kind == Family::Exact && f.Scale == 0) {
        const __int128 limit = __int128(1) << t.Bits;
        if (f.Max < limit && -f.Min < limit)
            return Outcome::KeepsEveryValue;
    }
    return Outcome::MayChangeValues;
}

// Characters: the same values in a type at least as long, in the same code page (or
// any code page to Unicode). A shorter one fails where a value would be cut, but not
// where only blanks are cut: trailing blanks of a variable-length value are part of it
// and go without an error, so only fixed-length to fixed-length (where the blanks are
// padding) stops or keeps. Between code pages, and from Unicode to a code page, SQL
// Server puts a replacement for every character the new code page lacks.
Outcome ToCharacters(const Type& f, const Core::OptionalText& fromCollation, const Type& t,
                     const Core::OptionalText& toCollation)
{
    if (t.Kind == Family::Characters) {
        if (f.Kind != Family::Characters)
            return Outcome::MayChangeValues;
        const std::optional<int> from = fromCollation ? ValueConversion::CodePage(*fromCollation) : std::nullopt;
        const std::optional<int> to = toCollation ? ValueConversion::CodePage(*toCollation) : std::nullopt;
        if (!from || from != to)
            return Outcome::MayChangeValues;
    } else if (f.Kind != Family::Characters && f.Kind != Family::Unicode) {
        return Outcome::MayChangeValues;
    }
    if (Fits(f.Length, t.Length))
        return Outcome::KeepsEveryValue;
    return f.Fixed && t.Fixed ? Outcome::StopsWhereAValueDoesNotFit : Outcome::MayChangeValues;
}

Outcome ToBinary(const Type& f, const Type& t)
{
    // A longer binary pads with zero bytes, which is another value.
    if (f.Kind == Family::Binary && !t.Fixed && Fits(f.Length, t.Length))
        return Outcome::KeepsEveryValue;
    return Outcome::MayChangeValues;
}

Outcome ToDateAndTime(const Type& f, const Type& t)
{
    bool kept = false;
    switch (t.Kind) {
    case Family::Time:
    case Family::DateTimeOffset:
        kept = f.Kind == t.Kind && f.Fraction <= t.Fraction;
        break;
    case Family::DateTime2:
        // datetime is accurate to .000, .003 and .007 seconds, which three digits hold.
        kept = (f.Kind == Family::DateTime2 && f.Fraction <= t.Fraction) || f.Kind == Family::Date
            || f.Kind == Family::SmallDateTime || (f.Kind == Family::DateTime && t.Fraction >= 3);
        break;
    case Family::DateTime:
        kept = f.Kind == Family::SmallDateTime;
        break;
    default:
        break;
    }
    return kept ? Outcome::KeepsEveryValue : Outcome::MayChangeValues;
}

// The characters of the longest whole number of each integer type, sign included.
int Width(const Type& t)
{
    if (t.Name == u"bit")
        return 1;
    if (t.Name == u"tinyint")
        return 3;
    if (t.Name == u"smallint")
        return 6;
    if (t.Name == u"int")
        return 11;
    if (t.Name == u"bigint")
        return 20;
    return 0;
}

} // namespace

ValueConversion::Outcome ValueConversion::Of(const QString& fromType, const Core::OptionalText& fromCollation,
                                             const QString& toType, const Core::OptionalText& toCollation)
{
    const Type f = Parse(fromType);
    const Type t = Parse(toType);
    if (f.Kind == Family::Other || t.Kind == Family::Other)
        return Outcome::MayChangeValues;
    // The same type written alike: only characters can change, with their code page.
    if (Split(fromType) == Split(toType) && f.Kind != Family::Characters)
        return Outcome::KeepsEveryValue;
    switch (t.Kind) {
    case Family::Exact:
        return f.Kind == Family::Exact ? ExactToExact(f, t) : Outcome::MayChangeValues;
    case Family::Approximate:
        return ToApproximate(f, t);
    case Family::Characters:
    case Family::Unicode:
        // A whole number written out in full: it keeps its value where it has room.
        if (f.Kind == Family::Exact && Width(f) > 0)
            return Fits(Width(f), t.Length) ? Outcome::KeepsEveryValue : Outcome::MayChangeValues;
        return ToCharacters(f, fromCollation, t, toCollation);
    case Family::Binary:
        return ToBinary(f, t);
    default:
        return ToDateAndTime(f, t);
    }
}

std::optional<int> ValueConversion::CodePage(const QString& collation)
{
    const QStringList parts = collation.trimmed().split(u'_');
    const auto is = [](const QString& part, QStringView word) { return part.compare(word, Qt::CaseInsensitive) == 0; };
    if (std::any_of(parts.begin(), parts.end(), [&](const QString& p) { return is(p, u"UTF8"); }))
        return 65001;
    // A SQL collation names its code page: CP1 is 1252, any other the number itself.
    if (parts.size() > 1 && is(parts.front(), u"SQL")) {
        static const QRegularExpression page(QStringLiteral("^CP(\\d{1,5})$"), QRegularExpression::CaseInsensitiveOption);
        for (const QString& part : parts)
            if (const QRegularExpressionMatch match = page.match(part); match.hasMatch())
                return match.captured(1) == u"1" ? 1252 : match.captured(1).toInt();
        return std::nullopt;
    }
    // A Windows collation: the designator up to its version or its first option, which
    // stands for the Windows locale whose code page it stores characters in.
    static const QSet<QString> options = {QStringLiteral("CI"), QStringLiteral("CS"), QStringLiteral("AI"),
                                          QStringLiteral("AS"), QStringLiteral("KS"), QStringLiteral("WS"),
                                          QStringLiteral("VSS"), QStringLiteral("SC"), QStringLiteral("BIN"),
                                          QStringLiteral("BIN2")};
    QStringList designator;
    for (const QString& part : parts) {
        bool number = false;
        part.toInt(&number);
        if (number || options.contains(part.toUpper()))
            break;
        designator.append(part.toLower());
    }
    static const QHash<QString, int> pages = [] {
        const struct {
            int Page;
            const char* Names;
        } table[] = {
            {874, "thai"},
            {932, "japanese japanese_bushu_kakusu japanese_unicode japanese_xjis"},
            {936, "chinese_prc chinese_prc_stroke chinese_simplified_pinyin chinese_simplified_stroke_order"},
            {949, "korean korean_wansung"},
            {950, "chinese_hong_kong_stroke chinese_taiwan_bopomofo chinese_taiwan_stroke chinese_traditional_bopomofo "
                  "chinese_traditional_pinyin chinese_traditional_stroke_count chinese_traditional_stroke_order"},
            {1250, "albanian bosnian_latin croatian czech hungarian hungarian_technical polish romanian serbian_latin slovak "
                   "slovenian"},
            {1251, "azeri_cyrillic bashkir bosnian_cyrillic cyrillic_general kazakh macedonian_fyrom mongolian serbian_cyrillic "
                   "tatar ukrainian yakut"},
            {1252, "danish_greenlandic danish_norwegian finnish_swedish french german_phonebook icelandic latin1_general "
                   "mexican_trad_spanish modern_spanish norwegian traditional_spanish"},
            {1253, "greek"},
            {1254, "azeri_latin turkish uzbek_latin"},
            {1255, "hebrew"},
            {1256, "arabic"},
            {1257, "estonian latvian lithuanian"},
            {1258, "vietnamese"},
        };
        QHash<QString, int> byName;
        for (const auto& row : table)
            for (const QString& name : QString::fromLatin1(row.Names).split(u' '))
                byName.insert(name, row.Page);
        return byName;
    }();
    const auto found = pages.constFind(designator.join(u'_'));
    return found == pages.cend() ? std::nullopt : std::optional<int>(*found);
}

} // namespace Tarnwick::SchemaCompare
