#include "sql/SqlTransaction.h"

#include "sql/SqlErrors.h"
#include "sql/tds/TdsTransaction.h"

namespace Tarnwick::Sql {

SqlTransaction::SqlTransaction(std::unique_ptr<Tds::TdsTransaction> client)
    : client_(std::move(client))
{
}

SqlTransaction::~SqlTransaction() = default;

void SqlTransaction::Commit(const std::stop_token& stop)
{
    Detail::Translated([&] { client_->Commit(stop); });
}

void SqlTransaction::Rollback()
{
    Detail::Translated([&] { client_->Rollback(); });
}

bool SqlTransaction::IsLive() const noexcept
{
    return client_->IsLive();
}

} // namespace Tarnwick::Sql
