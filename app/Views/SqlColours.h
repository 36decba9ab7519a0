#pragma once

#include "workspace/SqlTokens.h"

#include <QColor>
#include <QPalette>

namespace Tarnwick::SchemaCompare::Desktop::Views {

// The colours of SQL on show side by side: one set per theme variant, chosen by the
// palette in force, so a theme switch recolours the scripts at once. Each set is made
// on first use.
struct SqlColours {
    QColor Keyword;
    QColor String;
    QColor Comment;
    QColor Name;
    QColor Number;
    // Backgrounds of a marked source line and a marked target line (translucent).
    QColor LineAdded;
    QColor LineRemoved;

    static const SqlColours& Light();
    static const SqlColours& Dark();
    // The set for the palette's variant: the dark one on a dark window.
    static const SqlColours& For(const QPalette& palette);

    // The text colour of a piece of that kind; plain pieces keep the plain colour.
    QColor Of(SqlTokenKind kind, const QColor& plain) const;
};

} // namespace Tarnwick::SchemaCompare::Desktop::Views
