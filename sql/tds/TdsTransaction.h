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

    // Waits for the server without a time limit of its own: committing a large change
    // can take minutes. Returns only when the server's commit notice arrived; then the
    // commit stands, whatever breaks after it (the rest of the answer, the connection,
    // a cancel). A failure before the notice passes on; an answer that brings the
    // server's rollback notice instead is TdsRolledBackException, one that brings
    // neither is TdsProtocolException (the transaction stays live: it may still be open).
    void Commit(const std::stop_token& stop);
    // Takes no stop token: a cancelled deploy must still be rolled back. Does nothing
    // when the transaction has already ended.
    void Rollback();
    // Not committed, not rolled back, not ended by the server, and its connection open.
    bool IsLive() const noexcept;

private:
    friend class TdsConnection;
    // How the transaction ended, as far as this client saw it.
    enum class Ending {
        Open,
        // The server's commit notice arrived.
        Committed,
        // The server's rollback notice arrived, or its answer to the rollback ended cleanly.
        RolledBack,
        // The connection closed, or the server ended the transaction without saying how.
        Other,
    };

    TdsTransaction(TdsConnection& connection, std::uint64_t descriptor);

    TdsConnection* connection_;
    std::uint64_t descriptor_;
    Ending ending_ = Ending::Open;
};

} // namespace Tarnwick::Sql::Tds
