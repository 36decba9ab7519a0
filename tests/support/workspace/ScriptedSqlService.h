#pragma once

#include "sql/ISqlService.h"
#include "sql/schema/DatabaseSchema.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <chrono>
#include <exception>
#include <mutex>

namespace Tarnwick::Testing {

// A SQL service that answers from its fields, for view models that list, test and read
// databases. Every call is noted ("azure", "databases <server>", "test <database> on
// <server>", "read <database>"). A call that holds (HoldUntilCanceled) waits until its
// token stops and notes "stopped <call>"; Delay makes each blocking call wait that
// long first (still ending early when its token stops). Safe from any thread.
class ScriptedSqlService final : public Sql::ISqlService {
public:
    QList<Sql::SqlDatabaseInfo> AzureDatabases;
    QStringList ServerDatabases;
    // Schemas by database name; a name not held reads as an empty database.
    QHash<QString, Sql::Schema::DatabaseSchema> Schemas;
    std::exception_ptr ListFailure;
    std::exception_ptr TestFailure;
    std::exception_ptr ReadFailure;
    bool HoldUntilCanceled = false;
    std::chrono::milliseconds Delay{0};

    QCoro::Task<QList<Sql::SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                     Core::CancellationToken cancel) override;
    QStringList GetServerDatabases(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    Sql::SqlConnectionReport Test(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    std::unique_ptr<Sql::SqlConnection> Open(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    Sql::Schema::DatabaseSchema ReadSchema(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;

    QStringList Calls() const;
    void ClearCalls();

private:
    // Notes the call, then waits as the fields say; throws OperationCanceled when the
    // token stops during the wait.
    void Enter(const QString& call, const Core::CancellationToken& cancel);

    mutable std::mutex mutex_;
    QStringList calls_;
};

} // namespace Tarnwick::Testing
