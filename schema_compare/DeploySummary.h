#pragma once

#include "core/SharedList.h"

#include <QString>
#include <optional>

namespace Tarnwick::SchemaCompare {

// What a deploy or a written script did. Warnings is the plan's own list, compared by
// identity as every list in a record is.
struct DeploySummary {
    int Objects = 0;
    int Steps = 0;
    Core::SharedList<QString> Warnings;
    std::optional<QString> Script;

    QString ToString() const;
    friend bool operator==(const DeploySummary&, const DeploySummary&) = default;
};

} // namespace Tarnwick::SchemaCompare
