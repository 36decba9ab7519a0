#pragma once

#include <QChar>
#include <QStringView>

// The characters and words the secret scrubber's rules are made of, read as its rules
// define them: a word character is a letter, a combining mark, a decimal digit or
// connector punctuation such as "_"; white space is a tab, a line end, a vertical tab, a
// form feed, a next line or any Unicode separator; a name matched "ignoring case" takes the ASCII
// letters in either case, and the Kelvin sign for "k" and the long s for "s", as their
// simple case folding does.
namespace Tarnwick::Core::Diagnostics::ScrubText {

struct CodePoint {
    char32_t Value;
    int Units;
};

// The code point that starts at i (a surrogate pair read whole).
inline CodePoint At(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return {QChar::surrogateToUcs4(unit, text[i + 1].unicode()), 2};
    return {unit, 1};
}

// The code point that ends just before i (i > 0).
inline CodePoint Before(QStringView text, qsizetype i)
{
    const char16_t unit = text[i - 1].unicode();
    if (QChar::isLowSurrogate(unit) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode()))
        return {QChar::surrogateToUcs4(text[i - 2].unicode(), unit), 2};
    return {unit, 1};
}

inline bool IsAsciiLetterOrDigit(char32_t c)
{
    return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z');
}

// A letter, a combining mark or a decimal digit.
inline bool IsLetterMarkDigit(char32_t c)
{
    if (c < 0x80)
        return IsAsciiLetterOrDigit(c);
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

// A word character: a letter, a mark, a decimal digit or connector punctuation.
inline bool IsWord(char32_t c)
{
    if (c < 0x80)
        return IsAsciiLetterOrDigit(c) || c == u'_';
    return IsLetterMarkDigit(c) || QChar::category(c) == QChar::Punctuation_Connector;
}

inline bool IsSpace(char32_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    // The next line and the Mongolian vowel separator count too, as in the horizontal
    // and vertical space classes.
    if (c == 0x85 || c == 0x180E)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// Whether a word character ends just before i: what a rule that starts a word checks.
inline bool WordBefore(QStringView text, qsizetype i)
{
    return i > 0 && IsWord(Before(text, i).Value);
}

// The first position at or after i that is not white space (all white space is one
// unit long).
inline qsizetype SkipSpace(QStringView text, qsizetype i)
{
    while (i < text.size() && IsSpace(text[i].unicode()))
        ++i;
    return i;
}

// The end of the run of word characters that starts at i.
inline qsizetype WordRunEnd(QStringView text, qsizetype i)
{
    while (i < text.size()) {
        const CodePoint c = At(text, i);
        if (!IsWord(c.Value))
            break;
        i += c.Units;
    }
    return i;
}

// One unit against one character of a lower-case ASCII name, ignoring case.
inline bool SameIgnoringCase(char16_t unit, char name)
{
    if (name < 'a' || name > 'z')
        return unit == char16_t(name);
    if (unit < 0x80)
        return (unit | 0x20) == char16_t(name);
    return (name == 'k' && unit == 0x212A) || (name == 's' && unit == 0x017F);
}

// Whether the lower-case ASCII name stands at i, ignoring case.
inline bool NameAt(QStringView text, qsizetype i, const char* name, qsizetype length)
{
    if (i < 0 || i + length > text.size())
        return false;
    for (qsizetype k = 0; k < length; ++k)
        if (!SameIgnoringCase(text[i + k].unicode(), name[k]))
            return false;
    return true;
}

template <qsizetype N>
inline bool NameAt(QStringView text, qsizetype i, const char (&name)[N])
{
    return NameAt(text, i, name, N - 1);
}

} // namespace Tarnwick::Core::Diagnostics::ScrubText
