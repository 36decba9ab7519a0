#include "ScriptedSqlService.h"

#include "core/Exception.h"

#include <qcoro/qcorotimer.h>
#include <condition_variable>

namespace Tarnwick::Testing {

void ScriptedSqlService::Enter(const QString& call, const Core::CancellationToken& cancel)
{
    {
        std::lock_guard lock(mutex_);
        calls_ << call;
    }
    std::mutex waitMutex;
    std::condition_variable_any woken;
    std::unique_lock lock(waitMutex);
    const auto until = std::chrono::steady_clock::now() + Delay;
    while (!cancel.stop_requested() && (HoldUntilCanceled || std::chrono::steady_clock::now() < until))
        woken.wait_for(lock, cancel, std::chrono::milliseconds(5), [] { return false; });
    if (cancel.stop_requested()) {
        std::lock_guard callsLock(mutex_);
        calls_ << QStringLiteral("stopped ") + call;
        throw Core::OperationCanceled();
    }
}

QCoro::Task<QList<Sql::SqlDatabaseInfo>> ScriptedSqlService::GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                                     Core::CancellationToken cancel)
{
    const QString call = QStringLiteral("azure ") + tenantId.value_or(QStringLiteral("(home)"));
    {
        std::lock_guard lock(mutex_);
        calls_ << call;
    }
    const auto until = std::chrono::steady_clock::now() + Delay;
    while (!cancel.stop_requested() && (HoldUntilCanceled || std::chrono::steady_clock::now() < until))
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (cancel.stop_requested()) {
        std::lock_guard lock(mutex_);
        calls_ << QStringLiteral("stopped ") + call;
        throw Core::OperationCanceled();
    }
    if (ListFailure)
        std::rethrow_exception(ListFailure);
    co_return AzureDatabases;
}

QStringList ScriptedSqlService::GetServerDatabases(const Sql::SqlTarget& target, Core::CancellationToken cancel)
{
    Enter(QStringLiteral("databases ") + target.Server, cancel);
    if (ListFailure)
        std::rethrow_exception(ListFailure);
    return ServerDatabases;
}

Sql::SqlConnectionReport ScriptedSqlService::Test(const Sql::SqlTarget& target, Core::CancellationToken cancel)
{
    Enter(QStringLiteral("test ") + target.Database + QStringLiteral(" on ") + target.Server, cancel);
    if (TestFailure)
        std::rethrow_exception(TestFailure);
    return Sql::SqlConnectionReport{target.Server, target.Database, {}, {}, {}};
}

std::unique_ptr<Sql::SqlConnection> ScriptedSqlService::Open(const Sql::SqlTarget& target, Core::CancellationToken)
{
    throw Core::InvalidOperationException(QStringLiteral("The scripted SQL service opens no connection to ")
                                          + target.Database + QStringLiteral("."));
}

Sql::Schema::DatabaseSchema ScriptedSqlService::ReadSchema(const Sql::SqlTarget& target, Core::CancellationToken cancel)
{
    Enter(QStringLiteral("read ") + target.Database, cancel);
    if (ReadFailure)
        std::rethrow_exception(ReadFailure);
    return Schemas.value(target.Database);
}

QStringList ScriptedSqlService::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptedSqlService::ClearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace Tarnwick::Testing
