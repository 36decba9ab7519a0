#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// Where an extended property lives, in the three-level addressing of the server's
// extended-property procedures. Only the deploy planner makes these.
struct PropertyLocation {
    // The name the deploy plan's texts show.
    QString Display;
    QString Level0Type;
    QString Level0Name;
    std::optional<QString> Level1Type;
    std::optional<QString> Level1Name;
    std::optional<QString> Level2Type;
    std::optional<QString> Level2Name;

    QString ToString() const;
    friend bool operator==(const PropertyLocation&, const PropertyLocation&) = default;
    friend size_t qHash(const PropertyLocation& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Display, r.Level0Type, r.Level0Name, r.Level1Type, r.Level1Name,
                                   r.Level2Type, r.Level2Name);
    }
};

} // namespace Tarnwick::Sql::Schema
