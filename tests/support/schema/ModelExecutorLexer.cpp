#include "support/schema/ModelExecutorLexer.h"

#include <QRegularExpression>

namespace Tarnwick::Testing::ModelExecution {

namespace {

// Does the run that opens at text[open] close at the very end of the text?
bool ClosesAtEnd(QStringView text, qsizetype open, QChar close)
{
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] != close)
            continue;
        if (i + 1 < text.size() && text[i + 1] == close) {
            ++i;
            continue;
        }
        return i == text.size() - 1;
    }
    return false;
}

bool BlockCommentCloses(QStringView text)
{
    int depth = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'/' && text[i + 1] == u'*') {
            ++depth;
            ++i;
        } else if (text[i] == u'*' && text[i + 1] == u'/') {
            if (--depth == 0)
                return i + 2 == text.size();
            ++i;
        }
    }
    return false;
}

} // namespace

void Fail(const QString& message)
{
    throw ModelExecutionError(message);
}

QString Unquote(const QString& text)
{
    if (text.size() >= 2 && text.front() == u'[' && text.back() == u']')
        return text.mid(1, text.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return text;
}

namespace {

// What sqlcmd and the query windows take for the end of a batch: GO in any case, a
// repeat count, and a comment after it.
const QString SeparatorPattern = QStringLiteral("^[^\\S\\n]*GO(?:[^\\S\\n]+\\d+)?[^\\S\\n]*(?:--.*|/\\*.*\\*/[^\\S\\n]*)?$");

} // namespace

bool IsSeparatorLine(const QString& line)
{
    static const QRegularExpression separator(SeparatorPattern, QRegularExpression::CaseInsensitiveOption);
    return separator.match(line).hasMatch();
}

std::optional<QString> LexicalProblem(const CodeText::Token& token)
{
    const QString& t = token.Text;
    switch (token.Kind) {
    case TokenKind::String: {
        const qsizetype open = t.startsWith(u'\'') ? 0 : 1;
        if (!ClosesAtEnd(t, open, u'\''))
            return QStringLiteral("A string literal is never closed.");
        break;
    }
    case TokenKind::Quoted:
        if (!ClosesAtEnd(t, 0, t.startsWith(u'[') ? QChar(u']') : QChar(u'"')))
            return QStringLiteral("A quoted name is never closed.");
        break;
    case TokenKind::Comment:
        if (t.startsWith(u"/*") && !BlockCommentCloses(t))
            return QStringLiteral("A block comment is never closed.");
        break;
    default:
        break;
    }
    return std::nullopt;
}

void Cursor::CheckLexically() const
{
    static const QRegularExpression separator(SeparatorPattern,
                                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    if (separator.match(text_).hasMatch())
        Fail(QStringLiteral("A line of the batch reads GO, which a script runner takes for the end of the batch."));
    if (lexicalProblem_)
        Fail(*lexicalProblem_);
}

void CheckLexically(const QString& batch)
{
    Cursor(batch).CheckLexically();
}

} // namespace Tarnwick::Testing::ModelExecution
