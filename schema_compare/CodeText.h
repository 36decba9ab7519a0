#pragma once

#include "core/Text.h"
#include "schema_compare/SchemaCompareOptions.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace Tarnwick::SchemaCompare {

// Decides whether two T-SQL texts are the same under the comparison options: a small
// T-SQL-aware scanner cuts the text into tokens, and the comparison key built from
// them has lost exactly the differences that the options ignore.
class CodeText {
public:
    CodeText() = delete;

    enum class TokenKind : std::int32_t {
        Space = 0, // a run of white space
        Comment = 1, // a line comment or a (nestable) block comment
        String = 2, // a string literal with its quotes and N prefix
        Quoted = 3, // a name in square brackets or double quotes, with its delimiters
        Word = 4, // keywords, plain names, numbers, variables
        Symbol = 5, // any other single character
    };

    // One token, its characters exactly as they stand in the scanned text: the texts
    // of a text's tokens joined in order give the text back.
    struct Token {
        TokenKind Kind = TokenKind::Symbol;
        QString Text;

        QString ToString() const;
        friend bool operator==(const Token&, const Token&) = default;
    };

    static QList<Token> Read(QStringView text);
    // The first tokens of Read, up to and with the count-th one that is neither space
    // nor comment: what a look at a module's header needs of a long definition.
    static QList<Token> ReadHead(QStringView text, qsizetype count);
    static QString Key(QStringView text, const SchemaCompareOptions& options);
    // Both absent: the same; one absent: not; otherwise their keys compared ordinally.
    static bool Same(const Core::OptionalText& a, const Core::OptionalText& b, const SchemaCompareOptions& options);
    // Where the first word of the text from start on begins, after spaces and
    // comments; -1 when the first other token is not a word or there is none.
    static qsizetype FirstWord(QStringView text, qsizetype start);
    // A name that needs no brackets: not empty, not starting with a digit or "$",
    // word characters only.
    static bool IsPlainName(QStringView name);
    // Letters, decimal digits, "_", "@", "#" and "$".
    static bool IsWordCharacter(QChar c) noexcept;
};

QString ToString(CodeText::TokenKind kind);

// The names SQL Server makes up for keys and constraints created without one: a
// prefix, "__", the table name, "__" and eight or sixteen upper-case hex digits.
class SystemName {
public:
    SystemName() = delete;

    static const QRegularExpression& Pattern();
    static bool Matches(QStringView name);
    static bool Matches(const Core::OptionalText& name) { return name && Matches(QStringView(*name)); }
};

} // namespace Tarnwick::SchemaCompare
