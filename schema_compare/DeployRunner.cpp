#include "schema_compare/DeployRunner.h"

#include "schema_compare/DeployOutcomeUnknownException.h"
#include "schema_compare/SchemaCompareException.h"

#include "core/Async.h"
#include "core/Diagnostics/SecretScrubber.h"
#include "sql/SqlCommand.h"
#include "sql/SqlErrors.h"

namespace Tarnwick::SchemaCompare {

const QString& DeployRunner::SessionOptions()
{
    static const QString options = QStringLiteral(
        "SET IMPLICIT_TRANSACTIONS OFF; SET NUMERIC_ROUNDABORT OFF; SET ANSI_PADDING, ANSI_WARNINGS, CONCAT_NULL_YIELDS_NULL, ARITHABORT, "
        "QUOTED_IDENTIFIER, ANSI_NULLS ON; SET XACT_ABORT ON; SET NOCOUNT ON;");
    return options;
}

void DeployRunner::RollBack(Sql::SqlTransaction& transaction)
{
    if (transaction.IsLive())
        transaction.Rollback();
}

namespace {

SchemaCompareException RolledBack(const QString& comment, const QString& why)
{
    return SchemaCompareException(
        QStringLiteral("The deploy failed at \"%1\" and was rolled back, so the target is as it was: %2").arg(comment, why));
}

} // namespace

void DeployRunner::Run(Sql::SqlConnection& connection, const DeployPlan& plan, const Progress& progress,
                       Core::CancellationToken token)
{
    // Nothing has changed yet when these fail, so their failures pass on as they are.
    Sql::SqlCommand(connection, SessionOptions()).ExecuteNonQuery(token);
    const std::unique_ptr<Sql::SqlTransaction> transaction = connection.BeginTransaction(token);

    QString comment;
    bool committing = false;
    try {
        for (const DeployStep& step : plan.Steps) {
            comment = step.Comment;
            if (progress)
                progress(comment);
            for (const QString& batch : step.Batches) {
                Sql::SqlCommand(connection, batch, 0).ExecuteNonQuery(token);
                // A batch can end the transaction without an error (a ROLLBACK of its own or
                // of a trigger); whatever ran after it would run outside any transaction,
                // each statement for good, and only the commit would notice.
                if (!transaction->IsLive())
                    throw RolledBack(comment, QStringLiteral("The server ended the deploy's transaction without an error."));
            }
        }
        // A cancel that came before the commit is sent still leaves the target as it was.
        Core::ThrowIfCancellationRequested(token);
        committing = true;
        transaction->Commit(token);
    } catch (const Sql::SqlServerException& failure) {
        RollBack(*transaction);
        // Only what the server reported for a batch or the commit.
        throw RolledBack(comment, Core::Diagnostics::SecretScrubber::WithoutSqlValues(failure.Message()));
    } catch (...) {
        if (!committing) {
            RollBack(*transaction);
            throw;
        }
        // The commit was sent and its notice never came: a lost connection, a TLS failure
        // or a cancel cut the wait short, or the server answered without saying. When the
        // transaction can still be rolled back, the server had not committed it, and the
        // outcome is known after all.
        const std::exception_ptr cut = std::current_exception();
        bool canceled = false;
        QString why;
        try {
            throw;
        } catch (const Core::OperationCanceled&) {
            canceled = true;
        } catch (const Core::Exception& failure) {
            why = failure.Message();
        } catch (...) {
        }
        const bool live = transaction->IsLive();
        bool rolledBack = false;
        if (live) {
            try {
                transaction->Rollback();
                rolledBack = true;
            } catch (...) {
                // The outcome stays unknown.
            }
        }
        if (rolledBack && canceled)
            std::rethrow_exception(cut);
        if (rolledBack)
            throw RolledBack(comment, Core::Diagnostics::SecretScrubber::WithoutSqlValues(why));
        using Cut = DeployOutcomeUnknownException::Cut;
        throw DeployOutcomeUnknownException(canceled ? Cut::Canceled : live ? Cut::Unanswered : Cut::ConnectionBroke, cut);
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
