#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One reference from a code object's definition to another object.
struct DependencyInfo {
    // The full name of the referencing view, routine, trigger or table.
    QString Referencing;
    // The qualifiers, as written or as the server resolved them.
    std::optional<QString> ReferencedServer;
    std::optional<QString> ReferencedDatabase;
    std::optional<QString> ReferencedSchema;
    QString ReferencedName;
    // The catalogue's type word ("TYPE" for a user type); absent when the reference
    // does not resolve to an object of this database.
    std::optional<QString> ReferencedType;

    // The present qualifiers and the name joined with "." (an empty qualifier counts
    // as present).
    QString ReferencedFullName() const;
    // The reference leaves this database: it names a server or a database.
    bool IsExternal() const noexcept { return ReferencedServer.has_value() || ReferencedDatabase.has_value(); }

    QString ToString() const;
    friend bool operator==(const DependencyInfo&, const DependencyInfo&) = default;
    friend size_t qHash(const DependencyInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Referencing, r.ReferencedServer, r.ReferencedDatabase,
                                   r.ReferencedSchema, r.ReferencedName, r.ReferencedType);
    }
};

} // namespace Tarnwick::Sql::Schema
