#pragma once

#include "core/Async.h"
#include "core/Cancellation.h"
#include "sql/SqlConnection.h"
#include "sql/SqlConnectionReport.h"
#include "sql/SqlDatabaseInfo.h"
#include "sql/SqlTarget.h"
#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Sql {

// The one way the system reaches a database. The server operations are blocking (run
// them on the thread pool, or await their ...Async twins, which do); fakes implement the
// blocking forms. Every operation passes its token on to each step.
class ISqlService {
public:
    virtual ~ISqlService() = default;

    // Every Azure SQL database the signed-in account can see, by server and database
    // name. Runs on the UI thread. A tenant of none means the account's home tenant.
    virtual QCoro::Task<QList<SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                        Core::CancellationToken cancel) = 0;
    // The online user databases of the target's server, by name, read from master.
    virtual QStringList GetServerDatabases(const SqlTarget& target, Core::CancellationToken cancel) = 0;
    // Opens the target and says what the server reports of itself and the session.
    virtual SqlConnectionReport Test(const SqlTarget& target, Core::CancellationToken cancel) = 0;
    // An open connection; the caller owns it.
    virtual std::unique_ptr<SqlConnection> Open(const SqlTarget& target, Core::CancellationToken cancel) = 0;
    // The whole structure of the target's database.
    virtual Schema::DatabaseSchema ReadSchema(const SqlTarget& target, Core::CancellationToken cancel) = 0;

    QCoro::Task<QStringList> GetServerDatabasesAsync(SqlTarget target, Core::CancellationToken cancel)
    {
        return Core::RunOnPoolAsync([this, target](Core::CancellationToken t) { return GetServerDatabases(target, t); },
                                    cancel);
    }
    QCoro::Task<SqlConnectionReport> TestAsync(SqlTarget target, Core::CancellationToken cancel)
    {
        return Core::RunOnPoolAsync([this, target](Core::CancellationToken t) { return Test(target, t); }, cancel);
    }
    // Shared, since a result that crosses the thread pool is copied.
    QCoro::Task<std::shared_ptr<SqlConnection>> OpenAsync(SqlTarget target, Core::CancellationToken cancel)
    {
        return Core::RunOnPoolAsync(
            [this, target](Core::CancellationToken t) { return std::shared_ptr<SqlConnection>(Open(target, t)); },
            cancel);
    }
    QCoro::Task<Schema::DatabaseSchema> ReadSchemaAsync(SqlTarget target, Core::CancellationToken cancel)
    {
        return Core::RunOnPoolAsync([this, target](Core::CancellationToken t) { return ReadSchema(target, t); },
                                    cancel);
    }
};

} // namespace Tarnwick::Sql
