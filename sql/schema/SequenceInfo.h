#pragma once

#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One sequence. Its values are decimal texts, so that any numeric type fits.
struct SequenceInfo {
    QString Schema;
    QString Name;
    // The name of the sequence's data type.
    QString Type;
    QString Start;
    QString Increment;
    QString Minimum;
    QString Maximum;
    bool IsCycling = false;
    // "NO CACHE", the cache size, or absent for the server's default size.
    std::optional<QString> Cache;
    std::optional<PropertyValue> Description;

    QString FullName() const { return Schema + u'.' + Name; }

    QString ToString() const;
    friend bool operator==(const SequenceInfo&, const SequenceInfo&) = default;
    friend size_t qHash(const SequenceInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Type, r.Start, r.Increment, r.Minimum, r.Maximum,
                                   r.IsCycling, r.Cache, r.Description);
    }
};

} // namespace Tarnwick::Sql::Schema
