#pragma once

#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One synonym.
struct SynonymInfo {
    QString Schema;
    QString Name;
    // The base object's name exactly as the catalogue stores it.
    QString Target;
    std::optional<PropertyValue> Description;

    QString FullName() const { return Schema + u'.' + Name; }

    QString ToString() const;
    friend bool operator==(const SynonymInfo&, const SynonymInfo&) = default;
    friend size_t qHash(const SynonymInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Target, r.Description);
    }
};

} // namespace Tarnwick::Sql::Schema
