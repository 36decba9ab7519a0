#pragma once

#include "core/SharedList.h"

#include <QString>

namespace Tarnwick::SchemaCompare {

// One titled unit of work of a deploy: the runner reports the comment as progress,
// then sends each batch as one command. A batch never holds a "GO" line; its lines
// end with a single line feed.
struct DeployStep {
    QString Comment;
    Core::SharedList<QString> Batches;

    QString ToString() const;

    friend bool operator==(const DeployStep&, const DeployStep&) = default;
};

} // namespace Tarnwick::SchemaCompare
