#pragma once

#include "schema_compare/SchemaComparison.h"

#include <QString>

namespace Tarnwick::SchemaCompare {

// One object the user chose to deploy: its kind and its name exactly as the compared
// object names it (bare for schemas and principals, schema "." name otherwise, a
// database trigger by its name alone).
struct DeployObject {
    SchemaObjectKind Kind = SchemaObjectKind::Schema;
    QString Name;

    QString ToString() const;

    friend bool operator==(const DeployObject&, const DeployObject&) = default;
};

} // namespace Tarnwick::SchemaCompare
