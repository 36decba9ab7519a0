#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The long answer of the assistant's benchmarks: 2,000 lines, 80,000 characters, 20
// code blocks.
namespace Tarnwick::Benchmarks {

// 20 sections of 100 lines: 60 of prose naming `dbo.T_n`, then a 40-line sql fence
// (its two fence lines included); each line is padded to 40 characters.
inline QString LongAnswer()
{
    QString text;
    for (int section = 0; section < 20; ++section) {
        for (int line = 0; line < 60; ++line)
            text += QStringLiteral("Column `c%1` of `dbo.T_%2` changes.").arg(line, 3, 10, QChar(u'0')).arg(section, 2, 10, QChar(u'0')).leftJustified(39, u' ') + u'\n';
        text += QStringLiteral("```sql").leftJustified(39, u' ') + u'\n';
        for (int line = 0; line < 38; ++line)
            text += QStringLiteral("ALTER TABLE [dbo].[T%1] ADD [c%2] int;").arg(section, 2, 10, QChar(u'0')).arg(line, 2, 10, QChar(u'0')).leftJustified(39, u' ') + u'\n';
        text += QStringLiteral("```").leftJustified(39, u' ') + u'\n';
    }
    return text;
}

// The text as a JSON string, as a provider sends a piece of an answer.
inline QByteArray JsonString(const QString& text)
{
    QByteArray out = "\"";
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += '\\';
        if (c == u'\n')
            out += "\\n";
        else
            out += QString(c).toUtf8();
    }
    return out + "\"";
}

} // namespace Tarnwick::Benchmarks
