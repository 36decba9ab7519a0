#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>

namespace Tarnwick::Core {

// "Ordinal ignoring case": each UTF-16 unit upper-cased with invariant rules
// (QChar::toUpper), then compared by code unit. Equality, ordering and hashing all
// go through here so that they always agree.
namespace OrdinalIgnoreCase {

inline char16_t Fold(char16_t unit) noexcept
{
    if (unit < 0x80)
        return (unit >= u'a' && unit <= u'z') ? char16_t(unit - 32) : unit;
    return QChar::toUpper(unit);
}

bool Equals(QStringView a, QStringView b) noexcept;
// Negative, zero or positive.
int Compare(QStringView a, QStringView b) noexcept;
size_t Hash(QStringView text, size_t seed = 0) noexcept;
// The text with every unit folded: a key that compares ordinally as the text does
// ignoring case.
QString Key(QStringView text);

struct Less {
    bool operator()(QStringView a, QStringView b) const noexcept { return Compare(a, b) < 0; }
};
struct EqualTo {
    bool operator()(QStringView a, QStringView b) const noexcept { return Equals(a, b); }
};
struct Hasher {
    size_t operator()(QStringView text) const noexcept { return Hash(text); }
};

} // namespace OrdinalIgnoreCase

// Ordinal comparison (code unit by code unit), negative, zero or positive.
int CompareOrdinal(QStringView a, QStringView b) noexcept;

// A letter of any script (upper, lower, title case, modifier or other) or a decimal digit,
// by the character's Unicode category: what names and words are made of.
bool IsLetterOrDecimalDigit(QChar c) noexcept;

// ---- optional texts -------------------------------------------------------
// A text that may be absent is std::optional<QString>; QString's own null state is
// never relied on, because QString() == QString("").

using OptionalText = std::optional<QString>;

inline bool IsNullOrEmpty(const OptionalText& text) noexcept
{
    return !text || text->isEmpty();
}
bool IsNullOrWhiteSpace(const OptionalText& text) noexcept;
bool IsNullOrWhiteSpace(QStringView text) noexcept;
// The text, or the fallback when absent.
inline QString ValueOr(const OptionalText& text, const QString& fallback = QString())
{
    return text ? *text : fallback;
}
// Absent when the text is empty or only white space; otherwise the text trimmed.
OptionalText TrimToOptional(const OptionalText& text);

// ---- record text form -----------------------------------------------------
// "TypeName { Member = value, Member = value }": the text form of every record. An
// absent value is written as nothing, as is an empty one.
class RecordText {
public:
    explicit RecordText(QStringView typeName);
    RecordText& Add(QStringView name, const QString& value);
    RecordText& Add(QStringView name, const OptionalText& value);
    RecordText& Add(QStringView name, const char16_t* value) { return Add(name, QString::fromUtf16(value)); }
    RecordText& Add(QStringView name, bool value);
    RecordText& Add(QStringView name, int value);
    RecordText& Add(QStringView name, qint64 value);
    RecordText& Add(QStringView name, double value);
    template <typename T>
    RecordText& Add(QStringView name, const std::optional<T>& value)
    {
        return value ? Add(name, *value) : Add(name, QString());
    }
    QString ToString() const;

private:
    QString text_;
    bool first_ = true;
};

} // namespace Tarnwick::Core
