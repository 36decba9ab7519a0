#pragma once

#include <array>
#include <cstddef>

namespace Tarnwick::SchemaCompare {

// The parts of a deploy plan. Every planned step goes into one phase; the plan is
// the phases joined in PhaseOrder.
enum class DeployPhase {
    TriggerDrops,
    // Views, functions and procedures, users before what they use.
    CodeDrops,
    SynonymDrops,
    // Foreign keys, edge and other constraints, one step per constraint.
    ConstraintDrops,
    TableDrops,
    HistoryTableDrops,
    // The first half of a table change: what changes is dropped.
    TableChangeDrops,
    // Checks, defaults and computed columns that use a function the plan changes, with
    // what depends on them: dropped before the function changes and added back after
    // it (PlanContext::AddAfterCode).
    TableUseDrops,
    // Functions that the target's computed columns, checks or defaults used: dropped
    // once the table changes above have taken those away.
    TableCodeDrops,
    // Table types, before the alias types that their columns use.
    TableTypeDrops,
    // Alias types and sequences.
    TypeDrops,
    SchemaDrops,
    // Roles that hold each other lose every membership before the first of them goes.
    RoleMemberDrops,
    PrincipalDrops,
    PrincipalChanges,
    SchemaChanges,
    // A principal that owned a schema which the plan hands to another owner is dropped
    // once the owner has changed.
    PrincipalDropsAfterOwners,
    MembershipChanges,
    // Alias types and sequences.
    TypeChanges,
    // Table types, after the alias types that their columns use.
    TableTypeChanges,
    // Functions that the source's computed columns, checks or defaults use, and what
    // they use: made before the tables.
    TableCodeCreates,
    TableCreates,
    // The second half of a table change: columns, indexes and checks added or altered.
    TableChanges,
    // Types that only columns changed to another type still held, and the schemas
    // that held them: dropped once those columns have changed.
    FreedTypeDrops,
    FreedSchemaDrops,
    ConstraintAdds,
    // Before the code that names them; a synonym needs nothing to exist to be made.
    SynonymCreates,
    // Views, functions and procedures, what is used before its users.
    CodeCreates,
    TriggerChanges,
    Revokes,
    Grants,
    PropertyChanges,
};

inline constexpr std::size_t DeployPhaseCount = std::size_t(DeployPhase::PropertyChanges) + 1;

// The one place that says which phase runs before which: drops of triggers, code,
// synonyms, constraints and tables first, then the first half of table changes, what
// uses a function that changes, the functions that tables no longer use, types,
// schemas and principals, then the
// functions tables use, creates and the second half of table changes,
// the types and schemas that those changes free, constraints, synonyms, code and
// triggers, and last permissions and properties.
inline constexpr std::array<DeployPhase, DeployPhaseCount> PhaseOrder = {
    DeployPhase::TriggerDrops,      DeployPhase::CodeDrops,
    DeployPhase::SynonymDrops,      DeployPhase::ConstraintDrops,
    DeployPhase::TableDrops,        DeployPhase::HistoryTableDrops,
    DeployPhase::TableChangeDrops,  DeployPhase::TableUseDrops,
    DeployPhase::TableCodeDrops,
    DeployPhase::TableTypeDrops,
    DeployPhase::TypeDrops,         DeployPhase::SchemaDrops,
    DeployPhase::RoleMemberDrops,   DeployPhase::PrincipalDrops,
    DeployPhase::PrincipalChanges,  DeployPhase::SchemaChanges,
    DeployPhase::PrincipalDropsAfterOwners, DeployPhase::MembershipChanges,
    DeployPhase::TypeChanges,       DeployPhase::TableTypeChanges,
    DeployPhase::TableCodeCreates,
    DeployPhase::TableCreates,      DeployPhase::TableChanges,
    DeployPhase::FreedTypeDrops,    DeployPhase::FreedSchemaDrops,
    DeployPhase::ConstraintAdds,    DeployPhase::SynonymCreates,
    DeployPhase::CodeCreates,       DeployPhase::TriggerChanges,
    DeployPhase::Revokes,           DeployPhase::Grants,
    DeployPhase::PropertyChanges,
};

namespace Detail {
constexpr bool ListsEveryPhaseOnce()
{
    std::array<int, DeployPhaseCount> seen{};
    for (DeployPhase phase : PhaseOrder)
        ++seen[std::size_t(phase)];
    for (int count : seen) {
        if (count != 1)
            return false;
    }
    return true;
}
} // namespace Detail
static_assert(Detail::ListsEveryPhaseOnce(), "PhaseOrder must list every phase once");

} // namespace Tarnwick::SchemaCompare
