#pragma once

#include "support/tds/ScriptedTdsServer.h"

namespace Tarnwick::Testing {

// How big a generated catalogue is.
struct CatalogueSize {
    int Tables = 20'000;
    // Per table: columns (one with a default), indexes (the first the primary key), one
    // foreign key to the table before, one check, extended properties.
    int Columns = 10;
    int Indexes = 2;
    int Properties = 2;
    int Views = 5'000;
    int Routines = 5'000;
    int DefinitionBytes = 1'024;
    int Triggers = 2'000;
    int Permissions = 40'000;
    int Dependencies = 40'000;
    // Every LongScriptEvery-th routine, from the middle of the first stretch on, has a
    // definition LongScriptLines lines long; none when 0.
    int LongScriptEvery = 0;
    int LongScriptLines = 3'000;
    // The other side of a pair: every ChangeEvery-th table (one column's type), view and
    // routine (the definition) differs from the catalogue made without it, and so do a
    // few lines of every long script.
    bool Changed = false;
    int ChangeEvery = 10;

    CatalogueSize Times(int factor) const;
    // Rows the catalogue batch sends.
    qint64 Rows() const;
};

// Scripts the reader's two texts with a catalogue of any size, rows made as they are
// sent (so a large one costs the server no memory) and the same on every run: table i is
// "dbo.T<i>", view i "dbo.V<i>", routine i "dbo.P<i>".
void ScriptGeneratedCatalogue(ScriptedTdsServer& server, const CatalogueSize& size);

// The catalogue batch's answer alone, its database named `database`.
ScriptedResponse GeneratedCatalogue(const CatalogueSize& size, const QString& database);

} // namespace Tarnwick::Testing
