#pragma once

#include "sql/tds/TdsCommand.h"
#include "sql/tds/TdsConnectionString.h"
#include "sql/tds/TdsException.h"
#include "sql/tds/TdsRequests.h"
#include "sql/tds/TdsTokenReader.h"
#include "sql/tds/TdsTransport.h"
#include "sql/tds/TdsTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwick::Sql::Tds {

class TdsDataReader;
class TdsTransaction;

// One connection to SQL Server or Azure SQL Database over TDS 7.4, always encrypted.
// Synchronous: every call blocks its thread (the callers run it on the thread pool) and
// takes a stop token. One request at a time: a reader must be closed before the next
// command. The connection must outlive its readers and transactions.
class TdsConnection {
public:
    explicit TdsConnection(TdsConnectionString connectionString);
    // Over another byte source than the network (see TdsByteSource); the source decides
    // what encryption there is.
    TdsConnection(TdsConnectionString connectionString, std::unique_ptr<TdsByteSource> source);
    ~TdsConnection();
    TdsConnection(const TdsConnection&) = delete;
    TdsConnection& operator=(const TdsConnection&) = delete;

    // Sign-in: a SQL login's credential, or an access-token callback for Entra sign-in.
    // The credential serves one Open and is wiped after it; opening again needs it again.
    void SetCredential(TdsCredential credential);
    void SetAccessTokenCallback(TdsAccessTokenCallback callback);
    // The host-name suffixes an access token may be sent to (DefaultTokenHostSuffixes
    // unless set): an Entra sign-in to any other host, or routed to one, stops before the
    // login.
    void SetTokenHostSuffixes(QList<QString> suffixes);
    // The UDP port of the SQL Server Browser asked for a named instance's port.
    void SetBrowserPort(quint16 port) { browserPort_ = port; }
    // Receives the server's INFO messages (PRINT, low-severity RAISERROR); never fails a command.
    void SetInfoMessageHandler(std::function<void(const SqlMessage&)> handler);

    // Connects, encrypts, signs in and follows routing, all within the Connect Timeout.
    void Open(const std::stop_token& stop);
    void Close() noexcept;
    bool IsOpen() const noexcept { return transport_.IsOpen() && open_; }

    const TdsConnectionString& ConnectionString() const noexcept { return connectionString_; }
    // The server's version as the login acknowledgement gives it, such as "16.00.1000".
    const QString& ServerVersion() const noexcept { return serverVersion_; }
    const QString& Database() const noexcept { return database_; }
    std::size_t PacketSize() const noexcept { return transport_.PacketSize(); }

    std::unique_ptr<TdsDataReader> ExecuteReader(const TdsCommand& command, const std::stop_token& stop);
    // Runs the command and reads all of its results; the rows affected, or -1 when no
    // statement reported a count.
    std::int64_t ExecuteNonQuery(const TdsCommand& command, const std::stop_token& stop);
    // The first column of the first row, or no value when there is none or it is NULL.
    TdsValue ExecuteScalar(const TdsCommand& command, const std::stop_token& stop);

    std::unique_ptr<TdsTransaction> BeginTransaction(const std::stop_token& stop);

private:
    friend class TdsDataReader;
    friend class TdsTransaction;

    class PacketInput : public TdsInput {
    public:
        explicit PacketInput(TdsConnection& owner) : owner_(owner) {}
        void BeginMessage();
        IoLimits Limits;

    protected:
        bool Refill() override;

    private:
        TdsConnection& owner_;
        bool endOfMessage_ = true;
    };

    struct Routing {
        QString Host;
        quint16 Port = 0;
    };

    // One hop of the login. instance: the instance name the server must be (empty: any).
    // named: the host the user named, for a hop the login was routed to (empty on the
    // first hop); the certificate is left unchecked only when trustCertificate.
    std::optional<Routing> Login(const QString& host, quint16 port, const QString& instance, const QString& named,
        bool trustCertificate, const IoLimits& limits, const std::stop_token& stop);
    void CheckReady() const;
    // The SQL login's password is needed for the login's hops only; then it goes.
    void WipeCredential() noexcept;
    void Send(std::uint8_t type, const std::vector<std::uint8_t>& payload, const IoLimits& limits);
    // The bounds are a command's (TdsCommand::MaxAnswerBytes and MaxValueBytes); 0 none.
    void BeginResponse(const IoLimits& limits, bool allowAttention, std::uint64_t maxAnswerBytes = 0,
        std::uint32_t maxValueBytes = 0);
    // Reads one token and applies what it says to the connection (environment changes,
    // messages, counts). After an attention it finishes the response and throws.
    TdsToken NextToken();
    TdsToken RawNextToken();
    void OnInterrupted(TransportInterrupted::Reason why);
    [[noreturn]] void FinishAttention(TdsToken token);
    // Reads the rest of the response, then throws the collected errors.
    [[noreturn]] void DrainAndThrow();
    void DrainQuietly() noexcept;
    void EndResponse() noexcept;
    void ApplyEnvChange(const TdsEnvChange& change);
    void RunTransactionRequest(TdsTransactionRequest request, const std::stop_token& stop, int timeoutSeconds);

    TdsConnectionString connectionString_;
    std::optional<TdsCredential> credential_;
    TdsAccessTokenCallback tokenCallback_;
    QList<QString> tokenHostSuffixes_;
    quint16 browserPort_ = 1434; // SqlBrowser::DefaultPort
    std::function<void(const SqlMessage&)> infoHandler_;

    TdsTransport transport_;
    PacketInput input_;
    TdsTokenReader tokens_;
    bool open_ = false;
    bool responseActive_ = false;
    bool allowAttention_ = false;
    std::optional<TransportInterrupted::Reason> attention_;
    QList<SqlMessage> errors_;
    // Errors of the response counted beyond the ones kept.
    qsizetype moreErrors_ = 0;
    std::int64_t rowsAffected_ = -1;
    std::optional<Routing> routing_;
    // The response's bound and what of it was read so far; 0: none.
    std::uint64_t answerLimit_ = 0;
    std::uint64_t answerRead_ = 0;

    QString serverVersion_;
    QString database_;
    std::uint64_t transactionDescriptor_ = 0;
    TdsDataReader* activeReader_ = nullptr;
    TdsTransaction* transaction_ = nullptr;
};

} // namespace Tarnwick::Sql::Tds
