#pragma once

#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// The column-encryption settings of a column encrypted with a column encryption key.
struct ColumnEncryption {
    QString KeyName;
    // Empty when the catalogue gives none.
    QString Type;
    // Empty when the catalogue gives none.
    QString Algorithm;

    QString ToString() const;
    friend bool operator==(const ColumnEncryption&, const ColumnEncryption&) = default;
    friend size_t qHash(const ColumnEncryption& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.KeyName, r.Type, r.Algorithm);
    }
};

// One column of a table, view, table-valued function or table type.
struct ColumnInfo {
    QString Name;
    // The type as the reader formats it; the scripting classes write it unchanged.
    QString Type;
    bool Nullable = false;
    bool IsIdentity = false;
    std::optional<QString> IdentitySeed;
    std::optional<QString> IdentityIncrement;
    // The expression of a computed column; absent for a stored column.
    std::optional<QString> Computed;
    bool IsPersisted = false;
    // Name and expression of the default constraint; both absent without a default.
    std::optional<QString> DefaultName;
    std::optional<QString> Default;
    std::optional<QString> Collation;
    bool IsRowGuid = false;
    bool IsSparse = false;
    std::optional<PropertyValue> Description;
    Core::SharedList<ExtendedProperty> ExtendedProperties;

    // Set after construction, and only by the reader of table columns.
    std::optional<QString> MaskingFunction{};
    std::optional<ColumnEncryption> Encryption{};
    // The system type under a column of a user alias type, else the same text as Type.
    std::optional<QString> BaseType{};
    // The catalogue's word for a generated-always column.
    std::optional<QString> GeneratedAlways{};
    // The default constraint's own description and extended properties.
    std::optional<PropertyValue> DefaultDescription{};
    Core::SharedList<ExtendedProperty> DefaultProperties{};

    QString ToString() const;
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
    friend size_t qHash(const ColumnInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Type, r.Nullable, r.IsIdentity, r.IdentitySeed,
                                   r.IdentityIncrement, r.Computed, r.IsPersisted, r.DefaultName, r.Default,
                                   r.Collation, r.IsRowGuid, r.IsSparse, r.Description, r.ExtendedProperties,
                                   r.MaskingFunction, r.Encryption, r.BaseType, r.GeneratedAlways, r.DefaultDescription,
                                   r.DefaultProperties);
    }
};

} // namespace Tarnwick::Sql::Schema
