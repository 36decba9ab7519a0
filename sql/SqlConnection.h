#pragma once

#include "core/Cancellation.h"
#include "core/Identity/TokenCredential.h"
#include "sql/SqlErrors.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace Tarnwick::Sql {

namespace Tds {
class TdsByteSource;
class TdsConnection;
class TdsConnectionString;
} // namespace Tds

class SqlTransaction;

// A SQL login's name and password. It has no text form, so that the password cannot
// reach a log by accident.
struct SqlCredential {
    QString UserName;
    QString Password;
};

// What the server asks a token for: the resource and the authority that issues it.
struct SqlTokenRequest {
    QString Resource;
    QString Authority;
};

// The token and its expiry; no text form, like the account's own token.
using SqlAccessToken = Core::Identity::AccessToken;
// Called for every token the connection needs, on the opening thread.
using SqlAccessTokenCallback = std::function<SqlAccessToken(const SqlTokenRequest&, const std::stop_token&)>;

// One connection to SQL Server or Azure SQL Database, always encrypted. Synchronous and
// blocking (run it on the thread pool); one command at a time; its readers and
// transactions must not outlive it. Failures arrive as this layer's SQL failures.
class SqlConnection {
public:
    explicit SqlConnection(const Tds::TdsConnectionString& connectionString);
    // Over another byte source than the network, for fuzzing: a connection to a server
    // always uses the network.
    SqlConnection(const Tds::TdsConnectionString& connectionString, std::unique_ptr<Tds::TdsByteSource> source);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    void SetCredential(SqlCredential credential);
    void SetAccessTokenCallback(SqlAccessTokenCallback callback);
    // The host-name suffixes an access token may be sent to; by default the cloud SQL
    // domains only, so that a foreign server named in a shared file cannot collect it.
    void SetTokenHostSuffixes(QList<QString> suffixes);
    // The server's informational messages (PRINT, low-severity RAISERROR).
    void SetInfoMessageHandler(std::function<void(const SqlError&)> handler);

    void Open(const std::stop_token& stop);
    void Close() noexcept;
    bool IsOpen() const noexcept;

    // The server name the connection was opened with, as its connection string gives it.
    QString DataSource() const;
    // The database the session is in.
    QString Database() const;
    // The server's version as the login acknowledgement gives it, such as "16.00.1000".
    QString ServerVersion() const;

    std::unique_ptr<SqlTransaction> BeginTransaction(const std::stop_token& stop);

    // Waits, at most timeout, until no call that a cancel or a time-out left running
    // (a host lookup, a Kerberos call waiting for its KDC) runs any more; true when none
    // does. The process must not tear the Kerberos library down under such a call.
    static bool WaitForAbandonedCalls(std::chrono::milliseconds timeout);

private:
    friend class SqlCommand;
    std::unique_ptr<Tds::TdsConnection> client_;
};

} // namespace Tarnwick::Sql
