#pragma once

#include "support/tds/ScriptedTdsData.h"
#include "support/certs/TestCertificates.h"

#include <QRegularExpression>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

namespace Tarnwick::Testing {

// What the server answers in PRELOGIN's ENCRYPTION option.
enum class ServerEncryption {
    // Follows the client: a client that asks for encryption gets it (ENCRYPT_ON), one
    // that only offers it (ENCRYPT_OFF) gets the login packet encrypted and the rest clear.
    Supported,
    // Everything encrypted (ENCRYPT_REQ), whatever the client offered; a client that
    // cannot encrypt is dropped.
    Required,
    // ENCRYPT_NOT_SUP: no TLS at all; a client that insists must give up.
    NotSupported,
    // Strict encryption (TDS 8): TLS from the first byte, before any TDS message. A
    // client that opens with a TDS 7.x PRELOGIN instead of a TLS ClientHello gets what a
    // TLS stack sends for a record it cannot read: a fatal alert (unexpected_message),
    // then the connection closes.
    Strict,
};

// A gate the test opens: an answer that reaches its WaitFor step stops there until the
// test calls Open (an ATTENTION still ends it), so a test can hold several answers in
// flight at once and know that they are.
class ScriptedLatch {
public:
    void Open();
    // Waits until this many answers stand at the latch; false when the time ran out.
    bool WaitForWaiters(int count, std::chrono::milliseconds timeout) const;

    // The server's side: counts the answer in while it waits.
    void Arrive();
    void Leave();
    bool IsOpen() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Where the statement that makes a result set stands in a SQL batch, which decides the
// tokens that close the set, as SQL Server sends them: a statement of the batch itself
// ends with DONE; one inside IF or ELSE with DONEINPROC; one run by EXEC (a procedure,
// sys.sp_executesql) with DONEINPROC, then the procedure's RETURNSTATUS and DONEPROC.
// The batch then ends with a DONE of its own. An RPC call's sets always end with
// DONEINPROC.
enum class ScriptedStatement { Batch, InBlock, InProcedure };

// The steps of the answer to one batch or RPC call, sent in order. Build it with the
// fluent members; every step is optional:
//   TdsResultSet one;
//   one.Columns = {Column("n", TdsType::Int)};
//   one.Rows = {{1}};
//   server.OnBatch("SELECT 1 AS n").Returns(one);
//   server.OnBatch("UPDATE t SET x = 1").RowCount(3);
//   server.OnBatch("bad").Error(208, 16, "Invalid object name 'bad'.");
//   server.OnBatch("WAITFOR DELAY '00:01'").Delay(std::chrono::seconds(60));
class ScriptedResponse {
public:
    // A result set ended by DONE (DONEINPROC in an RPC) with its row count.
    ScriptedResponse& Returns(TdsResultSet resultSet);
    // A result set made by a statement inside IF/ELSE or run through EXEC.
    ScriptedResponse& Returns(TdsResultSet resultSet, ScriptedStatement statement);
    // An ERROR token (class above 10) or INFO token; an error marks the final DONE.
    ScriptedResponse& Message(TdsMessage message);
    ScriptedResponse& Error(qint32 number, quint8 severityClass, QString text, quint8 state = 1);
    ScriptedResponse& Info(qint32 number, QString text);
    // A DONE with a row count, as an INSERT/UPDATE/DELETE gives.
    ScriptedResponse& RowCount(qint64 rows);
    // RETURNSTATUS (RPC calls end with status 0 unless scripted).
    ScriptedResponse& ReturnStatus(qint32 status);
    // RETURNVALUE of output parameter `name` (with its "@"), of the column's type. In an
    // RPC answer return values follow RETURNSTATUS, as SQL Server sends them.
    ScriptedResponse& ReturnValue(QString name, TdsColumn type, TdsValue value);
    // Waits before the next step. An ATTENTION arriving meanwhile (or while rows are
    // being sent) ends the answer at once: a final DONE closes the message in flight,
    // then a message of one DONE with the attention bit acknowledges the attention.
    ScriptedResponse& Delay(std::chrono::milliseconds delay);
    // Waits, after sending what is ready, until the latch is opened.
    ScriptedResponse& WaitFor(std::shared_ptr<ScriptedLatch> latch);
    // Transaction changes made by the batch itself (BEGIN TRAN, COMMIT, or a server-side
    // rollback after an error): ENVCHANGE 8, 9 or 10 with the connection's descriptor.
    ScriptedResponse& BeginsTransaction();
    ScriptedResponse& CommitsTransaction();
    ScriptedResponse& RollsBackTransaction();
    // Ends the connection here without another byte, as a server that died or a broken
    // network does; what earlier steps made ready is not sent.
    ScriptedResponse& DropsConnection();

    struct Step;
    const std::vector<std::shared_ptr<const Step>>& Steps() const { return steps_; }

private:
    std::vector<std::shared_ptr<const Step>> steps_;
};

// A request as the answer hook sees it: the connection's login (its Database the one the
// session is in) and the request itself. Transaction is the connection's transaction
// descriptor once the request is handled (zero outside a transaction), so a hook told of
// a BEGIN learns the new descriptor.
struct ScriptedRequest {
    const RecordedLogin& Login;
    const RecordedRequest& Request;
    QByteArray Transaction;
    // The connection it came on, counted from 1 in the order the server accepted them,
    // for a hook that keeps what a session keeps (its SET options).
    int Connection = 0;
};

// Answers at request time, before the script is looked at. Batches and RPC calls: an
// answer given is sent, none falls back to the script. Transaction-manager requests: told once the
// server has handled them; what the hook returns is not used. Runs on the connection's
// thread; the hook guards its own state.
using ScriptedRequestHook = std::function<std::optional<ScriptedResponse>(const ScriptedRequest&)>;

// A TDS 7.4 server on 127.0.0.1 that answers from a script, for testing SQL Server
// clients without SQL Server. It listens from construction on an ephemeral port, runs
// one thread per connection, and stops in its destructor.
//
// Login: PRELOGIN (with TLS 1.2, as SQL Server speaks it in TDS 7.4, carried in PRELOGIN
// packets until the handshake is done), then LOGIN7 with a SQL login from AddSqlLogin,
// or a FEDAUTH feature extension whose echo bit matches the FEDAUTHREQUIRED the server
// answered (it answers 1 whenever the client's PRELOGIN asked):
// the security-token workflow (token in LOGIN7) or the library workflow (FEDAUTHINFO
// with SetFedAuthInfo's STS URL and SPN, then the token in a FEDAUTH message); the
// token must be one given to AddAccessToken. A refused login gets ERROR 18456 class 14
// "Login failed for user '<user>'." and a DONE with the error bit, then the connection
// closes. Every login is recorded (Logins()).
//
// Requests: SQL batches and RPC calls to sp_executesql are answered from the script
// (OnBatch/OnRpc, exact text first, then the patterns in the order added); anything
// unscripted gets error 50000 class 16 naming the text. Transaction manager requests
// begin/commit/roll back with ENVCHANGE descriptors, unless SetTransactionError makes
// them fail or SetCommitAnswer scripts the commit's answer. Every request is recorded. Answers
// go out in packets of the negotiated size (LOGINACK's packet-size ENVCHANGE).
//
// All members are thread-safe. A response must be fully scripted before the request it
// answers arrives.
class ScriptedTdsServer {
public:
    ScriptedTdsServer();
    ~ScriptedTdsServer();
    ScriptedTdsServer(const ScriptedTdsServer&) = delete;
    ScriptedTdsServer& operator=(const ScriptedTdsServer&) = delete;

    quint16 Port() const;

    // --- Transport ---
    ScriptedTdsServer& SetEncryption(ServerEncryption encryption);
    // The certificate and key TLS presents; TestCertificates::Shared().Server() unless set.
    ScriptedTdsServer& SetCertificate(TestCertificate certificate);
    // The packet size the server grants, whatever the client asks (512-32767). Unset,
    // the client's own request is granted.
    ScriptedTdsServer& SetPacketSize(std::optional<quint32> packetSize);

    // --- Login ---
    ScriptedTdsServer& AddSqlLogin(QString userName, QString password);
    // A user of one contained database with its own password: it signs in only when the
    // login names that database; anywhere else (master among them) it gets 18456, as
    // SQL Server refuses it.
    ScriptedTdsServer& AddContainedUser(QString database, QString userName, QString password);
    ScriptedTdsServer& AddAccessToken(QString token);
    // What FEDAUTHINFO names in the library workflow.
    ScriptedTdsServer& SetFedAuthInfo(QString stsUrl, QString spn);
    // Every login from now on fails with this message (then a DONE with the error bit),
    // even with good credentials; nullopt ends that.
    ScriptedTdsServer& SetLoginError(std::optional<TdsMessage> error);
    // Every login from now on fails with these messages, in this order; empty ends that.
    ScriptedTdsServer& SetLoginErrors(std::vector<TdsMessage> errors);
    // Waits this long after LOGIN7 (or the FEDAUTH message) before answering.
    ScriptedTdsServer& SetLoginDelay(std::chrono::milliseconds delay);
    // After a good login, sends a routing ENVCHANGE to host:port and ends the login.
    ScriptedTdsServer& SetRouting(std::optional<std::pair<QString, quint16>> target);
    // A hostile server: an ATTENTION is read and recorded but not acted on, and the answer
    // in flight goes on.
    ScriptedTdsServer& SetIgnoreAttention(bool ignore);
    // Asks the client to renegotiate TLS right after a good login (a HelloRequest), as a
    // hostile peer might; what the client answers shows in Failures().
    ScriptedTdsServer& SetRenegotiateAfterLogin(bool renegotiate);
    // Windows sign-in: the service key comes from keytab; the principals given to
    // AddWindowsLogin ("alice@TARNWICK.TEST") may sign in, others get 18456.
    ScriptedTdsServer& AddKerberos(QString keytab);
    ScriptedTdsServer& AddWindowsLogin(QString principal);
    // A hostile Windows sign-in: LOGINACK without the server's Kerberos reply, or a
    // garbage token in its place; or a relay, whose TLS channel toward the real server is
    // another than the client's, so the client's channel binding names another channel.
    enum class KerberosFault { None, LoginAckWithoutReply, GarbageToken, RelayedChannel };
    ScriptedTdsServer& SetKerberosFault(KerberosFault fault);
    // The Extended Protection setting of a Windows sign-in over TLS, as SQL Server has it:
    // Off ignores channel bindings; Allowed refuses a binding to another channel but takes
    // a sign-in without one; Required also refuses a sign-in without one. A refusal is error
    // 18452 class 14, as SQL Server sends it. The binding checked is "tls-unique".
    enum class ExtendedProtection { Off, Allowed, Required };
    ScriptedTdsServer& SetExtendedProtection(ExtendedProtection setting);
    // The database of a login that names none; "master" unless set.
    ScriptedTdsServer& SetDefaultDatabase(QString database);
    // The instance this server is; "MSSQLSERVER" (the default instance) unless set. A
    // PRELOGIN naming another instance (ignoring case) gets INSTOPT 1, as SQL Server answers.
    ScriptedTdsServer& SetInstanceName(QString instance);

    // --- Requests ---
    ScriptedResponse& OnBatch(const QString& sqlText);
    ScriptedResponse& OnBatchMatching(const QRegularExpression& pattern);
    // sp_executesql whose statement is exactly sqlText.
    ScriptedResponse& OnRpc(const QString& sqlText);
    // Replaces the hook; an empty one ends it.
    ScriptedTdsServer& SetRequestHook(ScriptedRequestHook hook);
    // Every transaction-manager request of this kind (BeginTransaction, CommitTransaction
    // or RollbackTransaction) from now on fails with this error and a DONE with the error
    // bit, and changes nothing: no transaction begins, the open one stays open. nullopt
    // ends that.
    ScriptedTdsServer& SetTransactionError(RequestKind request, std::optional<TdsMessage> error);
    // The answer to every transaction-manager commit from now on, in place of the one
    // sent at once: its steps play as a batch's do, and CommitsTransaction is where the
    // server commits (the request hook hears of the commit there). A Delay or WaitFor
    // before it keeps the commit undone meanwhile, so an ATTENTION then ends the answer
    // with the transaction still open; DropsConnection ends the connection where it
    // stands, a commit before it made but never told. nullopt ends that.
    ScriptedTdsServer& SetCommitAnswer(std::optional<ScriptedResponse> answer);
    // From now on the server ends each transaction by itself, without an error, in its
    // answer to the batch-th batch run inside it (1 for the first): a rollback ENVCHANGE
    // closes that answer, as when the batch ran a ROLLBACK of its own. nullopt ends that.
    ScriptedTdsServer& SetRollbackAtBatch(std::optional<int> batch);

    // --- What happened ---
    std::vector<RecordedLogin> Logins() const;
    std::vector<RecordedRequest> Requests() const;
    // Connections accepted so far (a routed client makes one here and one at the target).
    int ConnectionCount() const;
    // Connections whose session has ended: the client closed it, the session failed, or
    // the server ended it (a refused login, DropsConnection).
    int EndedConnectionCount() const;
    // Waits until an ATTENTION arrived or the time is up; true when one did.
    bool WaitForAttention(std::chrono::milliseconds timeout) const;
    // What went wrong on the server's side of any connection: a malformed or
    // unexpected client message, a TLS failure. Empty when every client behaved.
    std::vector<QString> Failures() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace Tarnwick::Testing
