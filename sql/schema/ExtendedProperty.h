#pragma once

#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QString>

namespace Tarnwick::Sql::Schema {

// One extended property of an object. Objects keep their description property in
// their own Description member and every other property in a list of these.
struct ExtendedProperty {
    QString Name;
    PropertyValue Value;

    QString ToString() const;
    friend bool operator==(const ExtendedProperty&, const ExtendedProperty&) = default;
    friend size_t qHash(const ExtendedProperty& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Value);
    }
};

} // namespace Tarnwick::Sql::Schema
