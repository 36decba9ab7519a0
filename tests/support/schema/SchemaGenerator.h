#pragma once

// Pairs of databases drawn from one seed, for tests that must hold for any pair. Both
// databases of a pair are drawn from the same small universe of objects (schemas,
// users and roles, types, a sequence, tables with keys, indexes, checks, defaults and
// foreign keys, views, a function, procedures, a synonym, triggers, permissions and
// extended properties); each object is there or not, and each of its properties takes
// one of a few values, mostly the same on both sides. Each database is valid on its
// own: what an object references is there on its side.
//
// The same seed always gives the same pair.

#include "sql/schema/DatabaseSchema.h"

#include <QtGlobal>

namespace Tarnwick::Testing {

struct GeneratedPair {
    Sql::Schema::DatabaseSchema Source;
    Sql::Schema::DatabaseSchema Target;
};

GeneratedPair GeneratePair(quint64 seed);

} // namespace Tarnwick::Testing
