#pragma once

// A script runner as sqlcmd or a query window runs a deploy script by hand: the script
// is cut at its "GO" lines and each batch is sent in turn on one connection, going on
// after errors, against the model executor's session of the target.

#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Tarnwick::Testing {

struct ScriptRunOptions {
    // The connection is lost right after this batch (counted from 1) and the runner
    // connects again for the rest, as query windows do (0 for never).
    int ConnectionLostAfter = 0;
    // What the user ran in the same session before the script, as a query window keeps
    // it: "SET IMPLICIT_TRANSACTIONS ON;", "BEGIN TRANSACTION;".
    QStringList Before;
    // The session is in a database of this name that holds the target's objects (a copy
    // of it), not in the target itself.
    std::optional<QString> Database;
    // The runner ends a line at every line end an editor knows (carriage return, next
    // line, line and paragraph separator, vertical tab and form feed besides the line
    // feed), not at the line feed alone.
    bool EveryLineEnd = false;
};

struct ScriptRun {
    // The database as another connection sees it once the runner has disconnected.
    Sql::Schema::DatabaseSchema Target;
    // The errors that the runner showed, in order, and its other messages.
    QStringList Errors;
    QStringList Messages;
    // @@TRANCOUNT when the script ended, before the runner disconnected: a transaction
    // the session held before the script is still open.
    int TransactionCount = 0;
    // Nothing changed the target, or what did was rolled back (see
    // ModelExecutor::Untouched).
    bool Untouched = false;
    // The batch (of ScriptBatches) that sent the first error, -1 for none.
    qsizetype FirstErrorBatch = -1;
    // The statement shapes run (see ModelExecutor::Shapes).
    QSet<QString> Shapes;
};

// The batches as a script runner sends them: the text between lines that read GO
// (with a repeat count and a comment after it), a batch with a count sent that many
// times, blank batches not sent. Lines end at line feeds, or at every line end.
QStringList ScriptBatches(const QString& script, bool everyLineEnd = false);

ScriptRun RunScript(const Sql::Schema::DatabaseSchema& target, const QList<Sql::Schema::DatabaseSchema>& codeFrom,
                    const QString& script, const ScriptRunOptions& options = {});

struct ScriptRuns {
    ScriptRun AsItIs;
    // Run once more from the batch of the script's first system-procedure call, with
    // that call refusing, as when the target changed between making the script and
    // running it; none when no batch calls one.
    std::optional<ScriptRun> FirstCallRefused;
};
ScriptRuns RunScriptAndRefuseFirstCall(const Sql::Schema::DatabaseSchema& target,
                                       const QList<Sql::Schema::DatabaseSchema>& codeFrom, const QString& script);

} // namespace Tarnwick::Testing
