#include "core/PeerText.h"

namespace Tarnwick::Core {

QString ShowableText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            shown += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            shown += c;
        } else if (c.category() == QChar::Other_Control) {
            shown += u' ';
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            shown += c;
            shown += text[++i];
        } else if (c.isSurrogate()) {
            shown += QChar::ReplacementCharacter;
        } else {
            shown += c;
        }
    }
    return shown;
}

QString CutText(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.toString();
    const qsizetype cut = limit > 0 && text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
    return text.left(cut).toString() + QStringLiteral("...");
}

} // namespace Tarnwick::Core
