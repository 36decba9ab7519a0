#pragma once

#include "sql/schema/ColumnInfo.h"
#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One user-defined alias type or table type.
struct UserTypeInfo {
    QString Schema;
    QString Name;
    bool IsTableType = false;
    // For an alias type: its system type, formatted like a column type.
    std::optional<QString> BaseType;
    // An alias type allows null.
    bool Nullable = false;
    // The columns of a table type; empty for an alias type.
    Core::SharedList<ColumnInfo> Columns;
    std::optional<PropertyValue> Description;

    QString FullName() const { return Schema + u'.' + Name; }

    QString ToString() const;
    friend bool operator==(const UserTypeInfo&, const UserTypeInfo&) = default;
    friend size_t qHash(const UserTypeInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.IsTableType, r.BaseType, r.Nullable, r.Columns,
                                   r.Description);
    }
};

} // namespace Tarnwick::Sql::Schema
