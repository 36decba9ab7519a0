#pragma once

#include "sql/schema/ColumnInfo.h"
#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One parameter of a routine.
struct ParameterInfo {
    // As the catalogue gives it.
    QString Name;
    // Formatted like a column type.
    QString Type;
    bool IsOutput = false;
    // A read-only table-valued parameter.
    bool IsReadOnly = false;
    std::optional<PropertyValue> Description;

    QString ToString() const;
    friend bool operator==(const ParameterInfo&, const ParameterInfo&) = default;
    friend size_t qHash(const ParameterInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Type, r.IsOutput, r.IsReadOnly, r.Description);
    }
};

// One function or procedure.
struct RoutineInfo {
    QString Schema;
    QString Name;
    // The catalogue's object type word.
    QString Kind;
    std::optional<PropertyValue> Description;
    QDateTime Created;
    QDateTime Modified;
    // Without leading and trailing white space; absent when encrypted or CLR.
    std::optional<QString> Definition;
    bool IsSchemaBound = false;
    bool UsesAnsiNulls = false;
    bool UsesQuotedIdentifier = false;
    // "OWNER" or a user's name; absent when the routine runs as its caller.
    std::optional<QString> ExecuteAs;
    // The return type of a scalar function; absent otherwise.
    std::optional<QString> ReturnType;
    // Numbered from 1 on, in order.
    Core::SharedList<ParameterInfo> Parameters;
    // The result columns of a table-valued function; empty otherwise.
    Core::SharedList<ColumnInfo> Columns;
    Core::SharedList<ExtendedProperty> ExtendedProperties;

    QString FullName() const { return Schema + u'.' + Name; }
    // Kind contains "PROCEDURE", case-sensitively.
    bool IsProcedure() const noexcept { return Kind.contains(u"PROCEDURE"); }

    QString ToString() const;
    friend bool operator==(const RoutineInfo&, const RoutineInfo&) = default;
    friend size_t qHash(const RoutineInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Schema, r.Name, r.Kind, r.Description, r.Created, r.Modified,
                                   r.Definition, r.IsSchemaBound, r.UsesAnsiNulls, r.UsesQuotedIdentifier,
                                   r.ExecuteAs, r.ReturnType, r.Parameters, r.Columns, r.ExtendedProperties);
    }
};

} // namespace Tarnwick::Sql::Schema
