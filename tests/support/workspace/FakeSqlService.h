#pragma once

#include "sql/ISqlService.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <chrono>
#include <exception>

namespace Tarnwick::Testing {

// A SQL service without a server: each database is a schema the test built, looked up
// by database name. A read can be made to wait (until cancelled or the wait runs out)
// or to fail, and every read is noted as "<server>/<database>". Safe to call from the
// pool threads the workspace reads on.
class FakeSqlService final : public Sql::ISqlService {
public:
    void Add(const QString& database, Sql::Schema::DatabaseSchema schema);
    // The next reads wait this long, or until their token is cancelled.
    void SetDelay(std::chrono::milliseconds delay);
    // The next reads throw this failure; null to read again.
    void SetFailure(std::exception_ptr failure);
    QStringList Reads() const;

    QCoro::Task<QList<Sql::SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                    Core::CancellationToken cancel) override;
    QStringList GetServerDatabases(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    Sql::SqlConnectionReport Test(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    std::unique_ptr<Sql::SqlConnection> Open(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;
    Sql::Schema::DatabaseSchema ReadSchema(const Sql::SqlTarget& target, Core::CancellationToken cancel) override;

private:
    mutable QMutex mutex_;
    QHash<QString, Sql::Schema::DatabaseSchema> schemas_;
    std::chrono::milliseconds delay_{0};
    std::exception_ptr failure_;
    QStringList reads_;
};

} // namespace Tarnwick::Testing
