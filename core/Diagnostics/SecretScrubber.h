#pragma once

#include "core/Text.h"

#include <QString>
#include <QStringView>

namespace Tarnwick::Core::Diagnostics {

// Masks secrets and row values in any text before it leaves the process or reaches a
// file. A masked value becomes "***"; the name of what was masked stays.
//
// Every rule is a scanner that costs time in proportion to the text, whatever the text
// holds, so a hostile peer's answer of megabytes is scrubbed in a moment.
class SecretScrubber {
public:
    // Every rule, then WithoutSqlValues. None or empty gives the empty text.
    static QString Scrub(const OptionalText& text);
    // Only the three rules that hide the row values SQL Server quotes in messages.
    static QString WithoutSqlValues(const QString& text);
    // For a text shown short: its first length characters scrubbed, and "..." when it
    // was longer. Cutting first keeps the cost to what is shown; a value that the cut
    // leaves open (a quote, a token, a string not yet closed) is masked to the end, as it
    // would have been whole.
    static QString ScrubShort(QStringView text, qsizetype length);
};

} // namespace Tarnwick::Core::Diagnostics
