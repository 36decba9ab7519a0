#include "schema_compare/DeployRunner.h"

#include "schema_compare/SchemaCompareException.h"

#include "core/Async.h"
#include "core/Diagnostics/SecretScrubber.h"
#include "sql/SqlCommand.h"
#include "sql/SqlErrors.h"

namespace Tarnwick::SchemaCompare {

const QString& DeployRunner::SessionOptions()
{
    static const QString options = QStringLiteral(
        "SET NUMERIC_ROUNDABORT OFF; SET ANSI_PADDING, ANSI_WARNINGS, CONCAT_NULL_YIELDS_NULL, ARITHABORT, "
        "QUOTED_IDENTIFIER, ANSI_NULLS ON; SET XACT_ABORT ON; SET NOCOUNT ON;");
    return options;
}

void DeployRunner::RollBack(Sql::SqlTransaction& transaction)
{
    if (transaction.IsLive())
        transaction.Rollback();
}

void DeployRunner::Run(Sql::SqlConnection& connection, const DeployPlan& plan, const Progress& progress,
                       Core::CancellationToken token)
{
    // Nothing has changed yet when these fail, so their failures pass on as they are.
    Sql::SqlCommand(connection, SessionOptions()).ExecuteNonQuery(token);
    const std::unique_ptr<Sql::SqlTransaction> transaction = connection.BeginTransaction(token);

    QString comment;
    try {
        for (const DeployStep& step : plan.Steps) {
            comment = step.Comment;
            if (progress)
                progress(comment);
            for (const QString& batch : step.Batches)
                Sql::SqlCommand(connection, batch, 0).ExecuteNonQuery(token);
        }
        transaction->Commit(token);
    } catch (const Sql::SqlServerException& failure) {
        RollBack(*transaction);
        // Only what the server reported for a batch or the commit: a lost connection is
        // not one (mid-commit nobody knows whether the target changed).
        throw SchemaCompareException(QStringLiteral("The deploy failed at \"%1\" and was rolled back, so the target is as "
                                                    "it was: %2")
                                         .arg(comment, Core::Diagnostics::SecretScrubber::WithoutSqlValues(failure.Message())));
    } catch (...) {
        RollBack(*transaction);
        throw;
    }
}

QCoro::Task<void> DeployRunner::RunAsync(Sql::SqlConnection& connection, DeployPlan plan, Progress progress,
                                         Core::CancellationToken token)
{
    return Core::RunOnPoolAsync(
        [&connection, plan = std::move(plan), progress = std::move(progress)](Core::CancellationToken stop) {
            Run(connection, plan, progress, stop);
        },
        token);
}

} // namespace Tarnwick::SchemaCompare
