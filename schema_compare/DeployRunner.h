#pragma once

#include "schema_compare/DeployPlan.h"

#include "core/Cancellation.h"
#include "sql/SqlConnection.h"
#include "sql/SqlTransaction.h"

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::SchemaCompare {

// Runs a deploy plan against the target over one open connection, as one transaction:
// every batch runs and the transaction commits, or the first failure rolls everything
// back. Each batch goes to the server whole, as its own command without time limit.
class DeployRunner {
public:
    // Called with each step's comment before the step's batches run, on the thread that
    // runs the deploy, and waited for; a caller that shows it hands it to its UI thread.
    // It must not use the connection. A failure it throws rolls the deploy back.
    using Progress = std::function<void(const QString& comment)>;

    // The session options, the same the script's header sets (implicit transactions
    // off first: with them on, a commit would leave the changes open).
    static const QString& SessionOptions();

    // Blocking. A server error in a batch or the commit rolls back and fails with
    // SchemaCompareException naming the step, the server's message with its values
    // masked; so does a batch after which the server has ended the transaction without
    // an error, and nothing more is sent. Any other failure (a cancel, a lost connection,
    // the progress function's) rolls back and passes on as it is. So does a failure
    // while the commit was under way when the transaction can still be rolled back
    // afterwards, which tells that the server had not committed it: a cancel as a cancel,
    // an answer without the commit's notice as a rollback naming the step. Otherwise the
    // outcome is not known: DeployOutcomeUnknownException says what cut the commit short
    // and holds that failure. The commit counts only once the server's commit notice was
    // read: a rollback notice in its place is told as a rollback. The commit has no time
    // limit. The connection stays open.
    static void Run(Sql::SqlConnection& connection, const DeployPlan& plan, const Progress& progress,
                    Core::CancellationToken token);
    static QCoro::Task<void> RunAsync(Sql::SqlConnection& connection, DeployPlan plan, Progress progress,
                                      Core::CancellationToken token);

    // Rolls back while the transaction is live; nothing is sent once it has ended (the
    // server rolled back under XACT_ABORT). Takes no token: a cancelled deploy is still
    // rolled back.
    static void RollBack(Sql::SqlTransaction& transaction);
};

} // namespace Tarnwick::SchemaCompare
