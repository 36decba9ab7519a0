#pragma once

#include "workspace/SqlTokens.h"

#include <QString>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {

// One line of a script as the comparison view shows it beside the other side's.
struct ScriptLineViewModel {
    Views::SqlLine Line;
    // The line has no counterpart on the other side.
    bool Differs = false;

    QString ToString() const;
    friend bool operator==(const ScriptLineViewModel&, const ScriptLineViewModel&) = default;
};

} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
