#include "sql/tds/TdsTransaction.h"

#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsException.h"

namespace Tarnwick::Sql::Tds {

TdsTransaction::TdsTransaction(TdsConnection& connection, std::uint64_t descriptor)
    : connection_(&connection)
    , descriptor_(descriptor)
{
}

TdsTransaction::~TdsTransaction()
{
    if (IsLive()) {
        try {
            Rollback();
        } catch (...) {
            // A failed rollback leaves the server to end the transaction with the session.
        }
    }
    if (connection_ && connection_->transaction_ == this)
        connection_->transaction_ = nullptr;
}

bool TdsTransaction::IsLive() const noexcept
{
    return ending_ == Ending::Open && connection_ && connection_->IsOpen()
        && connection_->transactionDescriptor_ == descriptor_;
}

void TdsTransaction::Commit(const std::stop_token& stop)
{
    if (!IsLive())
        throw TdsInvalidOperationException(QStringLiteral("The transaction has already ended."));
    try {
        connection_->RunTransactionRequest(TdsTransactionRequest::Commit, stop, 0);
    } catch (...) {
        if (ending_ == Ending::Committed)
            return;
        throw;
    }
    // Only the server's commit notice says that the changes are in. A rollback notice
    // in its place is the server's refusal; an answer with neither leaves the outcome
    // open (the transaction stays live, so that it can still be rolled back).
    switch (ending_) {
    case Ending::Committed:
        return;
    case Ending::RolledBack:
        throw TdsRolledBackException(QStringLiteral("The server rolled the transaction back instead of committing it."));
    case Ending::Open:
    case Ending::Other:
        break;
    }
    throw TdsProtocolException(QStringLiteral("The server answered the commit without saying whether it committed."));
}

void TdsTransaction::Rollback()
{
    if (!IsLive())
        return;
    const std::stop_token never;
    connection_->RunTransactionRequest(TdsTransactionRequest::Rollback, never, 0);
    if (ending_ == Ending::Open)
        ending_ = Ending::RolledBack;
}

} // namespace Tarnwick::Sql::Tds
