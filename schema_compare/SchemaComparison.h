#pragma once

#include "core/SharedList.h"
#include "core/Text.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace Tarnwick::SchemaCompare {

// The kind of a compared object. The numeric order is also the order in which kinds
// are compared and listed.
enum class SchemaObjectKind : std::int32_t {
    Schema = 0,
    User = 1,
    Role = 2,
    Type = 3,
    Sequence = 4,
    Table = 5,
    View = 6,
    Function = 7,
    Procedure = 8,
    Synonym = 9,
    Trigger = 10,
};

enum class ObjectState : std::int32_t {
    Different = 0, // on both sides, with at least one change
    OnlyInSource = 1,
    OnlyInTarget = 2,
    Same = 3, // on both sides, no change
};

// The member name of the value (the number for a value outside the enumeration).
QString ToString(SchemaObjectKind kind);
QString ToString(ObjectState state);

// One property that differs. A side is absent when the property is absent there, or
// when the change carries no values (the "Code" change: the scripts show the code).
struct SchemaChange {
    QString What;
    Core::OptionalText Source;
    Core::OptionalText Target;

    QString ToString() const;
    friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

// One object of a comparison with its changes and the script of each side.
struct ComparedObject {
    SchemaObjectKind Kind = SchemaObjectKind::Schema;
    QString Name;
    ObjectState State = ObjectState::Same;
    Core::SharedList<SchemaChange> Changes;
    Core::OptionalText SourceScript;
    Core::OptionalText TargetScript;
    std::optional<QDateTime> SourceModified{};
    std::optional<QDateTime> TargetModified{};
    Core::OptionalText Note{};

    QString ToString() const;
    friend bool operator==(const ComparedObject&, const ComparedObject&) = default;
};

// The result of one comparison. The four counts are worked out on every read and
// take no part in equality.
struct SchemaComparison {
    QString SourceServer;
    QString SourceDatabase;
    QString TargetServer;
    QString TargetDatabase;
    Core::SharedList<ComparedObject> Objects;

    std::int32_t Different() const { return Count(ObjectState::Different); }
    std::int32_t OnlyInSource() const { return Count(ObjectState::OnlyInSource); }
    std::int32_t OnlyInTarget() const { return Count(ObjectState::OnlyInTarget); }
    std::int32_t Same() const { return Count(ObjectState::Same); }

    QString ToString() const;
    friend bool operator==(const SchemaComparison&, const SchemaComparison&) = default;

private:
    std::int32_t Count(ObjectState state) const;
};

} // namespace Tarnwick::SchemaCompare
