#pragma once

// The model executor's reading of a batch: its tokens without spaces and comments,
// read one statement shape at a time.

#include "core/Text.h"
#include "schema_compare/CodeText.h"
#include "support/schema/ModelExecutor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

namespace Tarnwick::Testing::ModelExecution {

namespace Ci = Core::OrdinalIgnoreCase;
using SchemaCompare::CodeText;
using TokenKind = CodeText::TokenKind;

[[noreturn]] void Fail(const QString& message);

// Replaces a shared list by a changed copy.
template <typename T, typename Change>
void Edit(Core::SharedList<T>& list, Change change)
{
    QList<T> items = list.List();
    change(items);
    list = Core::SharedList<T>(items);
}

// A bracketed or double-quoted name without its quotes.
QString Unquote(const QString& text);

// A line that a script runner takes for the end of a batch.
bool IsSeparatorLine(const QString& line);
// Fails on an unterminated string, name or comment, or on a line that a script runner
// would take for a batch separator ("GO").
void CheckLexically(const QString& batch);

// Why a string, quoted name or comment token is not closed, if it is not.
std::optional<QString> LexicalProblem(const CodeText::Token& token);

struct Token {
    TokenKind Kind;
    QString Text;
    qsizetype Start;
    qsizetype End;
};

// The tokens of one batch without spaces and comments, read one statement shape at a
// time. Every reader fails on anything but the shape it expects.
class Cursor {
public:
    explicit Cursor(const QString& text)
        : text_(text)
    {
        qsizetype at = 0;
        for (const CodeText::Token& token : CodeText::Read(text)) {
            const qsizetype end = at + token.Text.size();
            if (!lexicalProblem_)
                lexicalProblem_ = LexicalProblem(token);
            if (token.Kind != TokenKind::Space && token.Kind != TokenKind::Comment)
                tokens_.append(Token{token.Kind, token.Text, at, end});
            at = end;
        }
    }

    // Fails on an unterminated string, name or comment, or on a line that a script
    // runner would take for a batch separator ("GO").
    void CheckLexically() const;

    bool AtEnd() const { return i_ >= tokens_.size(); }
    qsizetype Index() const { return i_; }
    const Token* Peek(qsizetype k = 0) const { return i_ + k < tokens_.size() ? &tokens_[i_ + k] : nullptr; }

    bool IsWord(QStringView word, qsizetype k = 0) const
    {
        const Token* t = Peek(k);
        return t && t->Kind == TokenKind::Word && Ci::Equals(t->Text, word);
    }
    bool Word(QStringView word)
    {
        if (!IsWord(word))
            return false;
        ++i_;
        return true;
    }
    void Expect(QStringView word)
    {
        if (!Word(word))
            Unexpected(QStringLiteral("the word ") + word.toString());
    }
    bool IsSymbol(QChar c, qsizetype k = 0) const
    {
        const Token* t = Peek(k);
        return t && t->Kind == TokenKind::Symbol && t->Text == c;
    }
    bool Symbol(QChar c)
    {
        if (!IsSymbol(c))
            return false;
        ++i_;
        return true;
    }
    void ExpectSymbol(QChar c)
    {
        if (!Symbol(c))
            Unexpected(QStringLiteral("\"") + c + u'"');
    }
    // A bracketed name or a plain word that is not a variable.
    QString Name()
    {
        const Token* t = Peek();
        if (t && t->Kind == TokenKind::Quoted && t->Text.startsWith(u'[')) {
            ++i_;
            return Unquote(t->Text);
        }
        if (t && t->Kind == TokenKind::Word && !t->Text.startsWith(u'@')) {
            ++i_;
            return t->Text;
        }
        Unexpected(QStringLiteral("a name"));
    }
    std::pair<QString, QString> TwoPartName()
    {
        QString schema = Name();
        ExpectSymbol(u'.');
        return {schema, Name()};
    }
    // One name or more joined by points.
    QStringList DottedName()
    {
        QStringList parts{Name()};
        while (Symbol(u'.'))
            parts.append(Name());
        return parts;
    }
    // A Unicode string literal, unescaped; it must stand alone, not inside an expression.
    QString Literal()
    {
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::String || !(t->Text.startsWith(u'N') || t->Text.startsWith(u'n')))
            Unexpected(QStringLiteral("a Unicode string literal"));
        ++i_;
        return t->Text.mid(2, t->Text.size() - 3).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    QString PlainString()
    {
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::String || !t->Text.startsWith(u'\''))
            Unexpected(QStringLiteral("a string literal"));
        ++i_;
        return t->Text.mid(1, t->Text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    // A parenthesised group, exactly as written.
    QString Group()
    {
        const qsizetype from = i_;
        ExpectSymbol(u'(');
        for (int depth = 1; depth > 0; ++i_) {
            if (AtEnd())
                Fail(QStringLiteral("A parenthesis is never closed."));
            if (IsSymbol(u'('))
                ++depth;
            else if (IsSymbol(u')'))
                --depth;
        }
        return Slice(from, i_);
    }
    // An optionally signed number, as written.
    QString Number()
    {
        const qsizetype from = i_;
        if (!Symbol(u'-'))
            Symbol(u'+');
        const Token* t = Peek();
        if (!t || t->Kind != TokenKind::Word || t->Text.isEmpty() || !t->Text.front().isDigit())
            Unexpected(QStringLiteral("a number"));
        ++i_;
        return Slice(from, i_);
    }
    // A type: a name or dotted name, with its parenthesised length or precision.
    QString TypeText()
    {
        const qsizetype from = i_;
        DottedName();
        if (IsSymbol(u'('))
            Group();
        return Slice(from, i_);
    }
    // Words up to one of the stop words, joined by single spaces.
    QString WordsUntil(const QStringList& stops)
    {
        QStringList words;
        while (const Token* t = Peek()) {
            if (t->Kind != TokenKind::Word)
                break;
            if (std::any_of(stops.begin(), stops.end(), [&](const QString& s) { return Ci::Equals(s, t->Text); }))
                break;
            words.append(t->Text);
            ++i_;
        }
        if (words.isEmpty())
            Unexpected(QStringLiteral("a word"));
        return words.join(u' ');
    }
    void Skip() { ++i_; }
    QString Slice(qsizetype from, qsizetype to) const
    {
        if (to <= from)
            return QString();
        return text_.mid(tokens_[from].Start, tokens_[to - 1].End - tokens_[from].Start);
    }
    // The end of one statement: an optional semicolon.
    void EndStatement() { Symbol(u';'); }

    [[noreturn]] void Unexpected(const QString& wanted) const
    {
        const Token* t = Peek();
        Fail(QStringLiteral("Expected ") + wanted + QStringLiteral(" but found ")
             + (t ? QStringLiteral("\"") + t->Text + u'"' : QStringLiteral("the end of the batch")) + u'.');
    }

private:
    const QString& text_;
    QList<Token> tokens_;
    std::optional<QString> lexicalProblem_;
    qsizetype i_ = 0;
};

} // namespace Tarnwick::Testing::ModelExecution
