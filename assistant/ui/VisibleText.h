#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Tarnwick::Desktop::ViewModels {

// How the assistant shows text that a model or a database wrote, so that what the user
// reads is what the text holds: a character that shows nothing, or that moves what
// follows it, is written out as an escape such as "\u200B".
namespace VisibleText {

// Controls, format characters (zero-width characters and the bidi controls among them),
// line and paragraph separators, spaces other than U+0020, unassigned code points and
// lone surrogates, and the other characters that draw nothing (variation selectors,
// fillers, combining grapheme joiner).
bool IsHidden(char32_t c);

// The escape of one character: "\n", "\r" and "\t" for those, "\u200B" for one of the
// basic plane, "\U000E0041" past it.
QString Escape(char32_t c);

// On one line: line breaks, tabs and every hidden character written out, and every
// backslash doubled, so two texts that differ never show alike (a line feed and the
// two characters "\n" among them). For names in an approval and the like.
QString OneLine(QStringView text);

// A piece of text to show: as it stands, or the escape of one hidden character, which a
// view sets apart from the text around it.
struct Piece {
    QString Text;
    bool IsEscape = false;

    friend bool operator==(const Piece&, const Piece&) = default;
};
// Text over many lines (answers, scripts, results): line feeds and tabs stay, a carriage
// return before a line feed goes, every other hidden character becomes an escape piece.
// Backslashes stay as they are: a view shows escapes in a style of their own, and a
// script's own backslashes must read as the script has them.
QList<Piece> Pieces(QStringView text);
// The length of the pieces' texts together.
qsizetype ShownSize(QStringView text);
// The pieces' texts together, for a label that cannot set the escapes apart (an error
// line that quotes the provider).
QString InLines(QStringView text);

} // namespace VisibleText

} // namespace Tarnwick::Desktop::ViewModels
