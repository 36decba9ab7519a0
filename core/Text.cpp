#include "core/Text.h"

namespace Tarnwick::Core {

namespace OrdinalIgnoreCase {

bool Equals(QStringView a, QStringView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0, n = a.size(); i < n; ++i)
        if (pa[i] != pb[i] && Fold(pa[i]) != Fold(pb[i]))
            return false;
    return true;
}

int Compare(QStringView a, QStringView b) noexcept
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        const char16_t fa = Fold(pa[i]);
        const char16_t fb = Fold(pb[i]);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

size_t Hash(QStringView text, size_t seed) noexcept
{
    // FNV-1a over the folded units.
    size_t h = 1469598103934665603ull ^ seed;
    const char16_t* p = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        h ^= Fold(p[i]);
        h *= 1099511628211ull;
    }
    return h;
}

QString Key(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const char16_t* src = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        dst[i] = Fold(src[i]);
    return out;
}

} // namespace OrdinalIgnoreCase

int CompareOrdinal(QStringView a, QStringView b) noexcept
{
    const int c = a.compare(b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool IsLetterOrDecimalDigit(QChar c) noexcept
{
    switch (c.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

bool IsNullOrWhiteSpace(QStringView text) noexcept
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

bool IsNullOrWhiteSpace(const OptionalText& text) noexcept
{
    return !text || IsNullOrWhiteSpace(QStringView(*text));
}

OptionalText TrimToOptional(const OptionalText& text)
{
    if (IsNullOrWhiteSpace(text))
        return std::nullopt;
    return text->trimmed();
}

RecordText::RecordText(QStringView typeName)
    : text_(typeName.toString() + QStringLiteral(" { "))
{
}

RecordText& RecordText::Add(QStringView name, const QString& value)
{
    if (!first_)
        text_ += QStringLiteral(", ");
    first_ = false;
    text_ += name;
    text_ += QStringLiteral(" = ");
    text_ += value;
    return *this;
}

RecordText& RecordText::Add(QStringView name, const OptionalText& value)
{
    return Add(name, value ? *value : QString());
}

RecordText& RecordText::Add(QStringView name, bool value)
{
    return Add(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

RecordText& RecordText::Add(QStringView name, int value)
{
    return Add(name, QString::number(value));
}

RecordText& RecordText::Add(QStringView name, qint64 value)
{
    return Add(name, QString::number(value));
}

RecordText& RecordText::Add(QStringView name, double value)
{
    return Add(name, QString::number(value, 'g', 17));
}

QString RecordText::ToString() const
{
    return text_ + (first_ ? QStringLiteral("}") : QStringLiteral(" }"));
}

} // namespace Tarnwick::Core
