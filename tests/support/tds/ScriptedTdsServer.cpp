// The scripted server's listener (one thread accepting, one per session) and its
// public face: settings, scripts and what happened, all behind the server's mutex.

#include "support/tds/ScriptedTdsServer.h"

#include "support/tds/ScriptedTdsSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarnwick::Testing {

// --- Listener ----------------------------------------------------------------------

void ScriptedTdsServer::Impl::Start()
{
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0)
        throw KitFailure(QStringLiteral("The scripted server could not make a socket."));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(ListenFd, 16) != 0
        || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(ListenFd);
        throw KitFailure(QStringLiteral("The scripted server could not listen on 127.0.0.1."));
    }
    ListenPort = ntohs(address.sin_port);
    AcceptThread = std::thread([this] { AcceptLoop(); });
}

void ScriptedTdsServer::Impl::AcceptLoop()
{
    while (!Stopping) {
        pollfd p{ListenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(Mutex);
        if (Stopping) {
            ::close(fd);
            break;
        }
        const int connection = ++Connections;
        Sessions.push_back(Connection{fd, {}});
        Sessions.back().Thread = std::thread([this, fd, connection] { Serve(fd, connection); });
    }
}

void ScriptedTdsServer::Impl::Serve(int fd, int connection)
{
    {
        ScriptedTds::Session session(*this, fd, connection);
        session.Run();
    }
    {
        std::lock_guard lock(Mutex);
        ++EndedConnections;
    }
    // Closing is left to Stop, so a descriptor number is never reused while Stop may
    // still shut it down; shutting down here ends the client's side at once.
    ::shutdown(fd, SHUT_RDWR);
}

void ScriptedTdsServer::Impl::Stop()
{
    Stopping = true;
    if (AcceptThread.joinable())
        AcceptThread.join();
    std::list<Connection> sessions;
    {
        std::lock_guard lock(Mutex);
        sessions.swap(Sessions);
    }
    for (Connection& c : sessions)
        ::shutdown(c.Fd, SHUT_RDWR);
    for (Connection& c : sessions) {
        if (c.Thread.joinable())
            c.Thread.join();
        ::close(c.Fd);
    }
    if (ListenFd >= 0)
        ::close(ListenFd);
}

// --- Public face -------------------------------------------------------------------

ScriptedTdsServer::ScriptedTdsServer() : impl_(std::make_unique<Impl>())
{
    impl_->Settings.Certificate = TestCertificates::Shared().Server();
    impl_->Start();
}

ScriptedTdsServer::~ScriptedTdsServer()
{
    impl_->Stop();
}

quint16 ScriptedTdsServer::Port() const
{
    return impl_->ListenPort;
}

ScriptedTdsServer& ScriptedTdsServer::SetEncryption(ServerEncryption encryption)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Encryption = encryption;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetCertificate(TestCertificate certificate)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Certificate = std::move(certificate);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetPacketSize(std::optional<quint32> packetSize)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.PacketSize = packetSize;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddSqlLogin(QString userName, QString password)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.SqlLogins.insert(std::move(userName), std::move(password));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddContainedUser(QString database, QString userName, QString password)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.ContainedUsers.insert(std::move(userName), {std::move(database), std::move(password)});
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddAccessToken(QString token)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.AccessTokens.append(std::move(token));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddKerberos(QString keytab)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Keytab = std::move(keytab);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::AddWindowsLogin(QString principal)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.WindowsLogins.append(std::move(principal));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetKerberosFault(KerberosFault fault)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.KerberosFault = fault;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetExtendedProtection(ExtendedProtection setting)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.ExtendedProtection = setting;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetInstanceName(QString instance)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.InstanceName = std::move(instance);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetFedAuthInfo(QString stsUrl, QString spn)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.StsUrl = std::move(stsUrl);
    impl_->Settings.Spn = std::move(spn);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetLoginError(std::optional<TdsMessage> error)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.LoginErrors.clear();
    if (error)
        impl_->Settings.LoginErrors.push_back(std::move(*error));
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetLoginErrors(std::vector<TdsMessage> errors)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.LoginErrors = std::move(errors);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetLoginDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.LoginDelay = delay;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetTransactionError(RequestKind request, std::optional<TdsMessage> error)
{
    if (request != RequestKind::BeginTransaction && request != RequestKind::CommitTransaction
        && request != RequestKind::RollbackTransaction)
        ScriptedTds::Fail(QStringLiteral("Only a begin, a commit or a rollback can be scripted to fail."));
    std::lock_guard lock(impl_->Mutex);
    if (error)
        impl_->Settings.TransactionErrors.insert_or_assign(request, std::move(*error));
    else
        impl_->Settings.TransactionErrors.erase(request);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetCommitAnswer(std::optional<ScriptedResponse> answer)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.CommitAnswer = std::move(answer);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetRollbackAtBatch(std::optional<int> batch)
{
    if (batch && *batch < 1)
        ScriptedTds::Fail(QStringLiteral("Batches inside a transaction count from 1."));
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.RollbackAtBatch = batch;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetRouting(std::optional<std::pair<QString, quint16>> target)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.Routing = std::move(target);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetIgnoreAttention(bool ignore)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.IgnoreAttention = ignore;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetRenegotiateAfterLogin(bool renegotiate)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.RenegotiateAfterLogin = renegotiate;
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetRequestHook(ScriptedRequestHook hook)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->RequestHook = std::move(hook);
    return *this;
}

ScriptedTdsServer& ScriptedTdsServer::SetDefaultDatabase(QString database)
{
    std::lock_guard lock(impl_->Mutex);
    impl_->Settings.DefaultDatabase = std::move(database);
    return *this;
}

ScriptedResponse& ScriptedTdsServer::OnBatch(const QString& sqlText)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->Batches.insert(sqlText, response);
    return *response;
}

ScriptedResponse& ScriptedTdsServer::OnBatchMatching(const QRegularExpression& pattern)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->BatchPatterns.emplace_back(pattern, response);
    return *response;
}

ScriptedResponse& ScriptedTdsServer::OnRpc(const QString& sqlText)
{
    std::lock_guard lock(impl_->Mutex);
    ScriptedResponse* response = &impl_->Responses.emplace_back();
    impl_->RpcCalls.insert(sqlText, response);
    return *response;
}

std::vector<RecordedLogin> ScriptedTdsServer::Logins() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->LoginLog;
}

std::vector<RecordedRequest> ScriptedTdsServer::Requests() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->RequestLog;
}

int ScriptedTdsServer::ConnectionCount() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->Connections;
}

int ScriptedTdsServer::EndedConnectionCount() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->EndedConnections;
}

bool ScriptedTdsServer::WaitForAttention(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(impl_->Mutex);
    return impl_->AttentionArrived.wait_for(lock, timeout, [this] { return impl_->Attentions > 0; });
}

std::vector<QString> ScriptedTdsServer::Failures() const
{
    std::lock_guard lock(impl_->Mutex);
    return impl_->FailureLog;
}

} // namespace Tarnwick::Testing
