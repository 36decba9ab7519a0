#pragma once

#include "core/Text.h"

#include <QString>

namespace Tarnwick::Core::Diagnostics {

// Masks secrets and row values in any text before it leaves the process or reaches a
// file. A masked value becomes "***"; the name of what was masked stays.
//
// Fails closed: when a pattern cannot be matched (the regular-expression engine hits
// one of its limits on a huge input), everything from that point on is masked rather
// than passed through.
class SecretScrubber {
public:
    // Every pattern, then WithoutSqlValues. None or empty gives the empty text.
    static QString Scrub(const OptionalText& text);
    // Only the three patterns that hide the row values SQL Server quotes in messages.
    static QString WithoutSqlValues(const QString& text);
};

} // namespace Tarnwick::Core::Diagnostics
