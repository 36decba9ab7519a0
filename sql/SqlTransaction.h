#pragma once

#include <memory>
#include <stop_token>

namespace Tarnwick::Sql {

namespace Tds {
class TdsTransaction;
}

// A transaction of one connection: its commands run inside it while it is live. The
// server may end it by itself (a rollback under XACT_ABORT); IsLive then turns false.
// Destroying a live transaction rolls it back.
class SqlTransaction {
public:
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    void Commit(const std::stop_token& stop);
    // Takes no stop token: a cancelled deploy must still be rolled back. Does nothing
    // once the transaction has ended.
    void Rollback();
    bool IsLive() const noexcept;

private:
    friend class SqlConnection;
    explicit SqlTransaction(std::unique_ptr<Tds::TdsTransaction> client);
    std::unique_ptr<Tds::TdsTransaction> client_;
};

} // namespace Tarnwick::Sql
