#pragma once

// Pairs of databases drawn from one seed, for tests that must hold for any pair. Both
// databases of a pair are drawn from the same small universe of objects (schemas,
// users and roles, types, a sequence, tables with keys, indexes, checks, defaults and
// foreign keys, views, a function, procedures, a synonym, triggers, permissions and
// extended properties); each object is there or not, and each of its properties takes
// one of a few values, mostly the same on both sides. Each database is valid on its
// own: what an object references is there on its side.
//
// Besides that universe, a pair may hold some of the shapes of change that need the
// planner's ordering rules (schema-bound chains, functions that tables use, alias types
// inside table types, code over synonyms, case-only renames under dependants, versioned
// tables gaining columns, lossy type changes on tables with rows), and may choose only a
// part of its differences; GeneratorShares says in what share of pairs each comes.
//
// The same seed always gives the same pair.

#include "sql/schema/DatabaseSchema.h"

#include <QStringList>
#include <QtGlobal>

namespace Tarnwick::Testing {

// The share of pairs, from 0 to 1, in which each shape is drawn.
struct GeneratorShares {
    double BoundChains = 0.3;       // schema-bound views over views and functions that change
    double TableFunctions = 0.3;    // functions used by computed columns, checks and defaults
    double TypesInTableTypes = 0.3; // alias types inside table types
    double SynonymCode = 0.3;       // views, functions and procedures over synonyms
    double CaseRenames = 0.3;       // case-only renames of a table and column under dependants
    double VersionedColumns = 0.3;  // system-versioned tables gaining columns
    double LossyChanges = 0.3;      // narrowing type changes on tables with rows
    double PartialChoices = 0.3;    // only a part of the differences chosen

    // Every shape in the same share.
    static GeneratorShares All(double share);
};

struct GeneratedPair {
    Sql::Schema::DatabaseSchema Source;
    Sql::Schema::DatabaseSchema Target;
    // The shapes whose objects differ between the two sides, by the names the shape
    // table prints.
    QStringList Shapes;
    // Above 0 when only a part of the differences is to be chosen: ChoosesObject tells
    // which.
    double ChosenShare = 0;
    quint64 Seed = 0;

    // Whether a difference of this kind and name is chosen: always when ChosenShare is
    // 0, else for the share of names that the seed's hash picks.
    bool ChoosesObject(const QString& kind, const QString& name) const;
};

GeneratedPair GeneratePair(quint64 seed, const GeneratorShares& shares = {});

} // namespace Tarnwick::Testing
