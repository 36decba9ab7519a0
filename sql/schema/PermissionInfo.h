#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One permission granted or denied to a principal.
struct PermissionInfo {
    // The principal's name.
    QString Grantee;
    // Such as "INSERT".
    QString Permission;
    // "GRANT", "DENY" or "GRANT_WITH_GRANT_OPTION".
    QString State;
    // "DATABASE", "OBJECT_OR_COLUMN" or "SCHEMA".
    QString Class;
    // The object's full name, the schema's name, or absent for a database permission.
    std::optional<QString> Target;
    // The column of a column permission.
    std::optional<QString> Column;

    QString ToString() const;
    friend bool operator==(const PermissionInfo&, const PermissionInfo&) = default;
    friend size_t qHash(const PermissionInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Grantee, r.Permission, r.State, r.Class, r.Target, r.Column);
    }
};

} // namespace Tarnwick::Sql::Schema
