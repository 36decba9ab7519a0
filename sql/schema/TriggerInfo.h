#pragma once

#include "sql/schema/ModelSupport.h"
#include "sql/schema/PropertyValue.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One trigger on a table or view, or on the database itself.
struct TriggerInfo {
    // Absent for a database-level trigger.
    std::optional<QString> Schema;
    QString Name;
    // The full name of the table or view; absent for a database-level trigger.
    std::optional<QString> Parent;
    // The catalogue's event words, in alphabetical order.
    Core::SharedList<QString> Events;
    bool IsInsteadOf = false;
    bool IsDisabled = false;
    QDateTime Created;
    QDateTime Modified;
    // Without leading and trailing white space; absent when not shown.
    std::optional<QString> Definition;
    std::optional<PropertyValue> Description;

    // Schema "." Name, or the name alone for a database-level trigger.
    QString FullName() const { return Schema ? *Schema + u'.' + Name : Name; }

    QString ToString() const;
    friend bool operator==(const TriggerInfo&, const TriggerInfo&) = default;
    friend size_t qHash(const TriggerInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Parent, r.Events, r.IsInsteadOf, r.IsDisabled,
                                   r.Created, r.Modified, r.Definition, r.Description);
    }
};

} // namespace Tarnwick::Sql::Schema
