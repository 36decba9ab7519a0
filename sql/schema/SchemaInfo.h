#pragma once

#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One schema of the database.
struct SchemaInfo {
    QString Name;
    // The name of the owning principal.
    QString Owner;
    std::optional<PropertyValue> Description;
    Core::SharedList<ExtendedProperty> ExtendedProperties;

    QString ToString() const;
    friend bool operator==(const SchemaInfo&, const SchemaInfo&) = default;
    friend size_t qHash(const SchemaInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Owner, r.Description, r.ExtendedProperties);
    }
};

} // namespace Tarnwick::Sql::Schema
