#pragma once

#include "schema_compare/SchemaComparison.h"

namespace Tarnwick::SchemaCompare {

// The short English texts the workspace shows for a comparison.
class SchemaReport {
public:
    SchemaReport() = delete;

    // "2 different, 1 only in the source, 0 only in the target, 57 the same."
    static QString Summary(const SchemaComparison& comparison);
    // One line per change: "What: source -> target", "What: only in the source: x",
    // "What: only in the target: x" or "What differs".
    static QString Describe(const SchemaChange& change);
    static QString StateText(ObjectState state);
};

} // namespace Tarnwick::SchemaCompare
