#pragma once

#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One database user or role.
struct PrincipalInfo {
    QString Name;
    // The catalogue's principal type word, such as "SQL_USER" or "DATABASE_ROLE".
    QString Type;
    std::optional<QString> DefaultSchema;
    // The catalogue's authentication type word, such as "INSTANCE" or "DATABASE".
    std::optional<QString> AuthenticationType;
    QDateTime Created;
    // The roles this principal is a member of.
    Core::SharedList<QString> MemberOf;
    // For a role, its members; empty otherwise.
    Core::SharedList<QString> Members;
    std::optional<PropertyValue> Description;

    // Set after construction: the server login the user maps to; absent on Azure SQL
    // Database, for roles and for users without a login.
    std::optional<QString> Login{};

    // Type ends with "_ROLE", case-sensitively.
    bool IsRole() const noexcept { return Type.endsWith(u"_ROLE"); }

    QString ToString() const;
    friend bool operator==(const PrincipalInfo&, const PrincipalInfo&) = default;
    friend size_t qHash(const PrincipalInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Type, r.DefaultSchema, r.AuthenticationType, r.Created,
                                   r.MemberOf, r.Members, r.Description, r.Login);
    }
};

} // namespace Tarnwick::Sql::Schema
