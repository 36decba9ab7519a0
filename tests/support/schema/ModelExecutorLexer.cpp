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

void CheckLexically(const QString& batch)
{
    static const QRegularExpression separator(QStringLiteral("^\\s*GO(\\s+\\d+)?\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : batch.split(u'\n'))
        if (separator.match(line).hasMatch())
            Fail(QStringLiteral("A line of the batch reads GO, which a script runner takes for the end of the batch."));
    for (const CodeText::Token& token : CodeText::Read(batch)) {
        const QString& t = token.Text;
        switch (token.Kind) {
        case TokenKind::String: {
            const qsizetype open = t.startsWith(u'\'') ? 0 : 1;
            if (!ClosesAtEnd(t, open, u'\''))
                Fail(QStringLiteral("A string literal is never closed."));
            break;
        }
        case TokenKind::Quoted:
            if (!ClosesAtEnd(t, 0, t.startsWith(u'[') ? QChar(u']') : QChar(u'"')))
                Fail(QStringLiteral("A quoted name is never closed."));
            break;
        case TokenKind::Comment:
            if (t.startsWith(u"/*") && !BlockCommentCloses(t))
                Fail(QStringLiteral("A block comment is never closed."));
            break;
        default:
            break;
        }
    }
}

} // namespace Tarnwick::Testing::ModelExecution
