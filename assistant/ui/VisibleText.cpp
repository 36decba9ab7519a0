#include "assistant/ui/VisibleText.h"

#include <QChar>

namespace Tarnwick::Desktop::ViewModels::VisibleText {

namespace {

// Characters that draw nothing although their category says they are letters or marks.
bool DrawsNothing(char32_t c)
{
    return c == 0x034F                      // combining grapheme joiner
        || c == 0x115F || c == 0x1160       // Hangul fillers
        || c == 0x17B4 || c == 0x17B5       // Khmer inherent vowels
        || (c >= 0x180B && c <= 0x180F)     // Mongolian variation selectors
        || c == 0x3164 || c == 0xFFA0       // Hangul fillers
        || (c >= 0xFE00 && c <= 0xFE0F)     // variation selectors
        || (c >= 0xE0100 && c <= 0xE01EF);  // variation selectors supplement
}

// Calls take(c, start, length) for each code point; a lone surrogate is one of its own.
template <typename Take>
void ForEachCodePoint(QStringView text, Take take)
{
    for (qsizetype i = 0; i < text.size();) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            take(QChar::surrogateToUcs4(unit, text[i + 1]), i, 2);
            i += 2;
        } else {
            take(char32_t(unit.unicode()), i, 1);
            ++i;
        }
    }
}

} // namespace

bool IsHidden(char32_t c)
{
    if (c == u' ')
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return DrawsNothing(c);
    }
}

QString Escape(char32_t c)
{
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c <= 0xFFFF)
        return QStringLiteral("\\u") + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("\\U") + QStringLiteral("%1").arg(uint(c), 8, 16, QLatin1Char('0')).toUpper();
}

QString OneLine(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    ForEachCodePoint(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (c == u'\\')
            shown += QStringLiteral("\\\\");
        else if (IsHidden(c))
            shown += Escape(c);
        else
            shown += text.mid(start, length);
    });
    return shown;
}

namespace {

// Whether a code point is shown as it stands in many lines.
bool StaysInLines(char32_t c)
{
    return c == u'\n' || c == u'\t' || !IsHidden(c);
}

bool DroppedInLines(QStringView text, char32_t c, qsizetype start)
{
    // Line ends written "\r\n" read as one line feed.
    return c == u'\r' && start + 1 < text.size() && text[start + 1] == u'\n';
}

} // namespace

QList<Piece> Pieces(QStringView text)
{
    QList<Piece> pieces;
    qsizetype plainFrom = 0;
    const auto flush = [&](qsizetype to) {
        if (to > plainFrom)
            pieces.append(Piece{text.mid(plainFrom, to - plainFrom).toString(), false});
    };
    ForEachCodePoint(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (StaysInLines(c))
            return;
        flush(start);
        if (!DroppedInLines(text, c, start))
            pieces.append(Piece{Escape(c), true});
        plainFrom = start + length;
    });
    flush(text.size());
    return pieces;
}

qsizetype ShownSize(QStringView text)
{
    qsizetype size = 0;
    ForEachCodePoint(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (StaysInLines(c))
            size += length;
        else if (!DroppedInLines(text, c, start))
            size += Escape(c).size();
    });
    return size;
}

QString InLines(QStringView text)
{
    QString shown;
    shown.reserve(ShownSize(text));
    for (const Piece& piece : Pieces(text))
        shown += piece.Text;
    return shown;
}

} // namespace Tarnwick::Desktop::ViewModels::VisibleText
