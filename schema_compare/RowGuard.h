#pragma once

#include "sql/schema/TableInfo.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace Tarnwick::SchemaCompare {

// What a step that may lose rows assumed about its table when the plan was made,
// checked inside the deploy's transaction as the step's first batch. The warnings tell
// the user what the plan read ("is dropped", "is dropped with its 1,200 rows", a column
// dropped or narrowed); the guard makes that hold when the step runs, however long
// after the read: it locks the table to the end of the transaction and fails with a
// sentence naming the table and what was spared when the table holds more rows than
// the plan saw. THROW honours XACT_ABORT, so the deploy runner, and a script run by
// hand, roll back with nothing changed.
struct RowGuard {
    // The table as warnings name it ("Staging.Imports") and as batches quote it.
    QString Table;
    QString QuotedTable;
    // The rows it held when the plan was made.
    qint64 Rows = 0;
    // Memory-optimized tables take no lock hints in an explicit transaction; read
    // SERIALIZABLE instead, the commit fails when rows came after the read.
    bool MemoryOptimized = false;
    // What the failed guard spares, as a clause of the sentence: "it is not dropped".
    QString Spared;

    // The guard of one step of a table, or none for a table whose rows live outside the
    // database (an external table loses nothing when it is dropped).
    static std::optional<RowGuard> Of(const Sql::Schema::TableInfo& table, QString spared);

    // "column A is not <verb>", "columns A, B and C are not <verb>", or, for a list too
    // long for the server's message, "its columns are not <verb>".
    static QString Columns(const QStringList& names, QStringView verb);

    // The batch: the check, and THROW with the sentence when it fails.
    QString Batch() const;
    // The sentence of the failed guard.
    QString Sentence() const;

    friend bool operator==(const RowGuard&, const RowGuard&) = default;
};

} // namespace Tarnwick::SchemaCompare
