#pragma once

#include "core/SharedList.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

// The SQL display tokenizer sits in the views' namespace although it lives with the
// workspace: it is pure text logic that both the comparison view and the script window paint.
namespace Tarnwick::SchemaCompare::Desktop::Views {

// The painter uses a kind's name in lower case as the style class of a piece; Plain has none.
enum class SqlTokenKind { Plain = 0, Keyword = 1, String = 2, Comment = 3, Name = 4, Number = 5 };

// "Plain", "Keyword", ...
QString SqlTokenKindName(SqlTokenKind kind);

struct SqlToken {
    SqlTokenKind Kind = SqlTokenKind::Plain;
    int Start = 0;
    int Length = 0;

    int End() const noexcept { return Start + Length; }
    QString ToString() const;
    friend bool operator==(const SqlToken&, const SqlToken&) = default;
};

// One coloured piece of a display line: its text and the kind of token it came from.
struct SqlPiece {
    QString Text;
    SqlTokenKind Kind = SqlTokenKind::Plain;

    friend bool operator==(const SqlPiece&, const SqlPiece&) = default;
};

// One display line; an empty line has no pieces. Equal only when the piece list is the
// same list (records compare lists by identity).
struct SqlLine {
    Core::SharedList<SqlPiece> Pieces;

    // The pieces joined: the line's text without its line feed and final carriage returns.
    QString Text() const;
    friend bool operator==(const SqlLine&, const SqlLine&) = default;
};

// Cuts T-SQL into keywords, strings, comments, bracketed names, numbers and plain text,
// and regroups the pieces by line. A display aid, not a parser: it never fails and keeps
// every character apart from line feeds and the carriage returns that end lines.
// Safe to call from any thread.
class SqlTokens {
public:
    SqlTokens() = delete;

    // Tokens back to back, covering every character of the text once.
    static QList<SqlToken> Split(QStringView text);
    // One line per line of the text: the number of line feeds plus one.
    static QList<SqlLine> Lines(QStringView text);
    // The token that starts at the position: its kind and length (at least one).
    static std::pair<SqlTokenKind, qsizetype> Next(QStringView text, qsizetype position);
    // From the opening character at the position: the position just after the closing
    // character (a doubled closing character is an escaped one), or the end of the text.
    static qsizetype Closed(QStringView text, qsizetype position, QChar closing);
    // The position after the run of word characters (and points, when allowed).
    static qsizetype WordEnd(QStringView text, qsizetype position, bool allowPoint);
    // A letter, a decimal digit, "_", "@" or "#"; never true outside the text.
    static bool IsWordCharacter(QStringView text, qsizetype position);
    // Appends a token, merging it into the last one when that has the same kind and ends
    // where this one starts.
    static void Add(QList<SqlToken>& tokens, SqlTokenKind kind, qsizetype start, qsizetype length);
    // Whether the word is one of the 140 keywords, ignoring case.
    static bool IsKeyword(QStringView word);
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
