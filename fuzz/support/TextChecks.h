#pragma once

// Shared by the fuzz targets over texts a peer wrote: whether a text can be shown as it
// stands, and the check that stops the run with the text that broke it.

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace FuzzText {

// No C0 or C1 control character (the line feed only where lines are allowed) and no
// unpaired surrogate: read without the code under test, by Unicode's ranges.
inline bool Showable(const QString& text, bool lines)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && !(lines && c == u'\n')) || (c >= 0x7F && c <= 0x9F))
            return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// A property broken is a finding: libFuzzer keeps the input that broke it. The start of
// the text goes with it.
inline void Require(bool holds, const char* what, const QString& text = QString())
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n%s\n", what, text.left(600).toUtf8().constData());
        std::abort();
    }
}

} // namespace FuzzText
