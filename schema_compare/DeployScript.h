#pragma once

#include "schema_compare/DeployPlan.h"
#include "schema_compare/SchemaPair.h"

#include "core/Cancellation.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare {

// The T-SQL script of a deploy plan, for a user to read, save or run by hand with any
// tool that splits at "GO" lines. It protects itself: it runs only in the database it
// was made for and in a session outside any transaction (implicit transactions turned
// off), every step runs in one transaction that a marker in the session context names,
// a guard after each batch stops execution once a batch failed, the server rolled back
// or the session is not the one the transaction began in, each batch that can take a
// check first refuses to run outside that transaction, and the end block says how it
// ended: committed (only in the transaction's own session), not started, rolled back
// with an error, or cut off by a lost connection, after which the user must compare
// again.
class DeployScript {
public:
    // "-- " and 70 "=": the line above and below each step's title.
    static const QString& Rule();
    // A line that is only "GO" in any case, with optional blanks and repeat count, and
    // perhaps a comment after it ("GO -- note"), as script runners read such a line,
    // between any of the line ends of IsLineEnd.
    static const QRegularExpression& BatchSeparator();

    // The opening comment lines (with a note naming the steps that hold text sqlcmd
    // acts on), the session options, the check of the session, the transaction's start.
    static QStringList HeaderLines(const DeployHeader& header, const DeployPlan& plan);
    // The commit and the block that tells how the script ended: it rolls back and
    // raises an error when the commit did not run or left a transaction open.
    static QStringList EndLines();
    // What sqlcmd and the query tools' editors end a line at: line feed, carriage
    // return, next line (U+0085), line and paragraph separator, vertical tab, form feed.
    static bool IsLineEnd(QChar c) noexcept;
    // The text with every line end turned into a space (a CR LF pair into two), so a
    // name or a warning cannot end the comment it is written in.
    static QString OneLine(QStringView text);
    // A plan's batch as the script writes it between its GO lines: without trailing
    // white space, after a check that stops it outside the script's own transaction
    // unless SQL Server takes it only as the first statement of its batch.
    static QString AsWritten(const QString& batch);

    // Writes the whole script line by line (each line ended by a line feed), then
    // flushes the writer; the writer stays open. A batch holding a "GO" line fails with
    // SchemaCompareException before anything is written. A failure of the
    // writer is Core::IOException; a stop is Core::OperationCanceled.
    static void Write(QTextStream& writer, const DeployHeader& header, const DeployPlan& plan,
                      Core::CancellationToken token = {});
    static QCoro::Task<void> WriteAsync(QTextStream& writer, DeployHeader header, DeployPlan plan,
                                        Core::CancellationToken token = {});

    // The same script as one text.
    static QString Text(const DeployHeader& header, const DeployPlan& plan, Core::CancellationToken token = {});
    static QCoro::Task<QString> TextAsync(DeployHeader header, DeployPlan plan, Core::CancellationToken token = {});
};

} // namespace Tarnwick::SchemaCompare
