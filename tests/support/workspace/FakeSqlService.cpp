#include "FakeSqlService.h"

#include "core/Exception.h"

#include <QMutexLocker>
#include <thread>

namespace Tarnwick::Testing {

using Sql::SqlTarget;

void FakeSqlService::Add(const QString& database, Sql::Schema::DatabaseSchema schema)
{
    QMutexLocker lock(&mutex_);
    schemas_.insert(database, std::move(schema));
}

void FakeSqlService::SetDelay(std::chrono::milliseconds delay)
{
    QMutexLocker lock(&mutex_);
    delay_ = delay;
}

void FakeSqlService::SetFailure(std::exception_ptr failure)
{
    QMutexLocker lock(&mutex_);
    failure_ = std::move(failure);
}

QStringList FakeSqlService::Reads() const
{
    QMutexLocker lock(&mutex_);
    return reads_;
}

QCoro::Task<QList<Sql::SqlDatabaseInfo>> FakeSqlService::GetAzureDatabasesAsync(std::optional<QString>,
                                                                                Core::CancellationToken)
{
    co_return QList<Sql::SqlDatabaseInfo>();
}

QStringList FakeSqlService::GetServerDatabases(const SqlTarget&, Core::CancellationToken)
{
    QMutexLocker lock(&mutex_);
    return schemas_.keys();
}

Sql::SqlConnectionReport FakeSqlService::Test(const SqlTarget& target, Core::CancellationToken)
{
    return Sql::SqlConnectionReport{target.Server, target.Database, QString(), QString(), QString()};
}

std::unique_ptr<Sql::SqlConnection> FakeSqlService::Open(const SqlTarget& target, Core::CancellationToken)
{
    throw Core::InvalidOperationException(QStringLiteral("There is no server behind ") + target.Server +
                                          QStringLiteral(" in this test."));
}

Sql::Schema::DatabaseSchema FakeSqlService::ReadSchema(const SqlTarget& target, Core::CancellationToken cancel)
{
    std::chrono::milliseconds delay;
    std::exception_ptr failure;
    {
        QMutexLocker lock(&mutex_);
        reads_.append(target.Server + u'/' + target.Database);
        delay = delay_;
        failure = failure_;
    }
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        Core::ThrowIfCancellationRequested(cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Core::ThrowIfCancellationRequested(cancel);
    if (failure)
        std::rethrow_exception(failure);
    QMutexLocker lock(&mutex_);
    const auto found = schemas_.constFind(target.Database);
    if (found == schemas_.constEnd())
        throw Core::InvalidOperationException(QStringLiteral("Cannot open database \"") + target.Database +
                                              QStringLiteral("\"."));
    return *found;
}

} // namespace Tarnwick::Testing
