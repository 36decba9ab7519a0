#pragma once

#include "sql/schema/ColumnInfo.h"
#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One view. Its script is the catalogue's own definition text, replayed unchanged.
struct ViewInfo {
    QString Schema;
    QString Name;
    std::optional<PropertyValue> Description;
    QDateTime Created;
    QDateTime Modified;
    // Without leading and trailing white space; absent for an encrypted view.
    std::optional<QString> Definition;
    bool IsSchemaBound = false;
    bool UsesAnsiNulls = false;
    bool UsesQuotedIdentifier = false;
    // The result columns (name, type, nullability, identity, collation, description
    // and extended properties only).
    Core::SharedList<ColumnInfo> Columns;
    Core::SharedList<ExtendedProperty> ExtendedProperties;

    QString FullName() const { return Schema + u'.' + Name; }
    bool IsEncrypted() const noexcept { return !Definition.has_value(); }

    QString ToString() const;
    friend bool operator==(const ViewInfo&, const ViewInfo&) = default;
    friend size_t qHash(const ViewInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Description, r.Created, r.Modified, r.Definition,
                                   r.IsSchemaBound, r.UsesAnsiNulls, r.UsesQuotedIdentifier, r.Columns,
                                   r.ExtendedProperties);
    }
};

} // namespace Tarnwick::Sql::Schema
