#pragma once

// Runs a deploy plan against the schema model of the target and compares the result
// with the source again: the plan must run without anything SQL Server would refuse,
// and afterwards only objects that a warning names may still differ.

#include "schema_compare/DeployObject.h"
#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaCompareOptions.h"
#include "schema_compare/SchemaComparison.h"

#include "sql/schema/DatabaseSchema.h"

#include <QSet>
#include <QString>
#include <functional>

namespace Tarnwick::Testing {

struct Convergence {
    // Empty when the plan ran and converged, and its script, run by hand, kept its
    // promise: all of it committed, or nothing and an error that says so.
    QString Failure;
    // The plan stopped at a step whose object a "will stop" warning names.
    bool StoppedAsWarned = false;
    QString Stop;
    // The plan guards a step against rows that came later, and with a row more in the
    // table of its first guard it stopped there with nothing changed.
    bool GuardHeld = false;
    // Where it held: "Step "<title>", batch 1: <the guard's sentence>".
    QString Guard;
    QSet<QString> Shapes;
};

// The plan as text, steps, batches and warnings, for failure messages.
QString PlanText(const SchemaCompare::DeployPlan& plan);

// The name stands in the text as a whole name, not as part of a longer one.
bool Names(const QString& text, const QString& name);

// The objects that differ between the two, or those of them that chooses accepts, as
// the user ticks them.
QList<SchemaCompare::DeployObject> ChosenDifferences(const Sql::Schema::DatabaseSchema& source,
                                                     const Sql::Schema::DatabaseSchema& target,
                                                     const std::function<bool(const SchemaCompare::ComparedObject&)>& chooses = {});

// A part of the differences as a user would choose it: those that picks accepts, and
// then all that these need in order to be made (their schema, the types, tables, code
// and synonyms they use, the versioned table and its history table together) and the
// triggers of a chosen table or view that is dropped, which go with it.
std::function<bool(const SchemaCompare::ComparedObject&)>
ChoiceWithNeeds(const Sql::Schema::DatabaseSchema& source, const Sql::Schema::DatabaseSchema& target,
                const SchemaCompare::SchemaCompareOptions& options,
                const std::function<bool(const SchemaCompare::ComparedObject&)>& picks);

// Compare, choose every difference (or those that chooses accepts), plan, run the
// plan on the model of the target, compare again. The plan runs as its script, sent
// batch by batch as a script runner sends it (the plan's batches in order, in one
// transaction, as the deploy runner sends them, around the script's guards), once as
// it is and once with its first system-procedure call refusing: the script must
// commit what the plan does, or nothing and say so.
Convergence Converge(const Sql::Schema::DatabaseSchema& source, const Sql::Schema::DatabaseSchema& target,
                     const SchemaCompare::SchemaCompareOptions& options = {},
                     const std::function<bool(const SchemaCompare::ComparedObject&)>& chooses = {});

} // namespace Tarnwick::Testing
