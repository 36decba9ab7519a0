#pragma once

#include <QString>
#include <QStringView>

namespace Tarnwick::Core {

// Texts another party wrote (a server's or a service's error words), made fit to show.

// The text as it stands made fit to show and log: a carriage return, alone or before a
// line feed, becomes a line feed; every other control character (C0, DEL, C1) a space; an
// unpaired surrogate U+FFFD. Escape sequences and NULs would otherwise reach the log and
// the screen raw.
QString ShowableText(QStringView text);

// The text when it has at most limit UTF-16 units; otherwise its first limit units (one
// fewer where a character outside the basic plane would be cut in half) and "...".
QString CutText(QStringView text, qsizetype limit);

} // namespace Tarnwick::Core
