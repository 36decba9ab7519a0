#pragma once

#include <QList>
#include <QString>

namespace Tarnwick::Core::Clipboard {

// One command-line clipboard tool: the program (looked up on PATH) and its arguments
// as one command-line text, split at blanks (no shell is involved).
struct ClipboardTool {
    QString Program;
    QString Arguments;

    friend bool operator==(const ClipboardTool&, const ClipboardTool&) = default;
};

// Puts text on the desktop's clipboard through the first command-line tool that works.
class ClipboardWriter {
public:
    // wl-copy, then xclip, then xsel.
    static const QList<ClipboardTool>& Tools();
    // Copies the text; throws InvalidOperationException with a sentence for the user
    // when no tool works.
    static void SetText(const QString& text);
    // The same over a given tool list.
    static void SetTextWithFirst(const QList<ClipboardTool>& tools, const QString& text);
};

} // namespace Tarnwick::Core::Clipboard
