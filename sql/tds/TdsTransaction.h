#pragma once

#include <cstdint>
#include <stop_token>

namespace Tarnwick::Sql::Tds {

class TdsConnection;

// A transaction begun through a transaction-manager request. Commands of the
// connection run inside it while it is live. The server may end it by itself (a rollback
// under XACT_ABORT); IsLive then turns false. Destroying a live transaction rolls it back.
class TdsTransaction {
public:
    ~TdsTransaction();
    TdsTransaction(const TdsTransaction&) = delete;
    TdsTransaction& operator=(const TdsTransaction&) = delete;

    void Commit(const std::stop_token& stop);
    // Takes no stop token: a cancelled deploy must still be rolled back. Does nothing
    // when the transaction has already ended.
    void Rollback();
    // Not committed, not rolled back, not ended by the server, and its connection open.
    bool IsLive() const noexcept;

private:
    friend class TdsConnection;
    TdsTransaction(TdsConnection& connection, std::uint64_t descriptor);

    TdsConnection* connection_;
    std::uint64_t descriptor_;
    bool ended_ = false;
};

} // namespace Tarnwick::Sql::Tds
