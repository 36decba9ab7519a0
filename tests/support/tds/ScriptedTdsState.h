#pragma once

// What the parts of the scripted server share: the steps a response is made of, the
// server's settings, scripts and logs behind one mutex, and the few constants of its
// answers. Internal to the kit; tests use ScriptedTdsServer.h.

#include "support/certs/KitFailure.h"
#include "support/tds/ScriptedTdsServer.h"

#include <QHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace Tarnwick::Testing {

struct ScriptedResponse::Step {
    enum class Kind { Result, Message, RowCount, ReturnStatus, ReturnValue, Delay, Wait, Begin, Commit, Rollback, Drop };
    Kind What = Kind::Result;
    TdsResultSet Result;
    ScriptedStatement Statement = ScriptedStatement::Batch;
    TdsMessage Msg;
    qint64 Number = 0;
    std::chrono::milliseconds Wait{0};
    std::shared_ptr<ScriptedLatch> Latch;
    QString Name;
    TdsValue Value;
};

class ScriptedTdsServer::Impl {
public:
    struct Config {
        ServerEncryption Encryption = ServerEncryption::Supported;
        TestCertificate Certificate;
        std::optional<quint32> PacketSize;
        QHash<QString, QString> SqlLogins;
        // User name -> (database, password).
        QHash<QString, std::pair<QString, QString>> ContainedUsers;
        QList<QString> AccessTokens;
        QString StsUrl = QStringLiteral("https://login.microsoftonline.com/common");
        QString Spn = QStringLiteral("https://database.windows.net/");
        std::vector<TdsMessage> LoginErrors;
        std::chrono::milliseconds LoginDelay{0};
        std::optional<std::pair<QString, quint16>> Routing;
        QString DefaultDatabase = QStringLiteral("master");
        bool IgnoreAttention = false;
        bool RenegotiateAfterLogin = false;
        QString Keytab;
        QList<QString> WindowsLogins;
        ScriptedTdsServer::KerberosFault KerberosFault = ScriptedTdsServer::KerberosFault::None;
        ScriptedTdsServer::ExtendedProtection ExtendedProtection = ScriptedTdsServer::ExtendedProtection::Off;
        QString InstanceName = QStringLiteral("MSSQLSERVER");
        std::map<RequestKind, TdsMessage> TransactionErrors;
        std::optional<ScriptedResponse> CommitAnswer;
        std::optional<int> RollbackAtBatch;
    };

    struct Connection {
        int Fd = -1;
        std::thread Thread;
    };

    mutable std::mutex Mutex;
    mutable std::condition_variable AttentionArrived;
    Config Settings;
    // Responses live in deques so the references OnBatch hands out stay valid.
    std::deque<ScriptedResponse> Responses;
    QHash<QString, ScriptedResponse*> Batches;
    std::vector<std::pair<QRegularExpression, ScriptedResponse*>> BatchPatterns;
    QHash<QString, ScriptedResponse*> RpcCalls;
    ScriptedRequestHook RequestHook;
    std::vector<RecordedLogin> LoginLog;
    std::vector<RecordedRequest> RequestLog;
    std::vector<QString> FailureLog;
    int Connections = 0;
    int EndedConnections = 0;
    int Attentions = 0;
    quint64 NextTransaction = 1;

    int ListenFd = -1;
    quint16 ListenPort = 0;
    std::atomic<bool> Stopping{false};
    std::thread AcceptThread;
    std::list<Connection> Sessions;

    void Start();
    void Stop();
    void AcceptLoop();
    void Serve(int fd, int connection);

    Config SettingsNow() const
    {
        std::lock_guard lock(Mutex);
        return Settings;
    }

    void Record(RecordedRequest request)
    {
        std::lock_guard lock(Mutex);
        RequestLog.push_back(std::move(request));
    }

    void RecordAttention()
    {
        {
            std::lock_guard lock(Mutex);
            RecordedRequest request;
            request.Kind = RequestKind::Attention;
            RequestLog.push_back(request);
            ++Attentions;
        }
        AttentionArrived.notify_all();
    }

    void RecordFailure(const QString& what)
    {
        std::lock_guard lock(Mutex);
        FailureLog.push_back(what);
    }
};

namespace ScriptedTds {

inline const QString ServerName = QStringLiteral("scripted");
constexpr quint32 DefaultPacketSize = 4096;
constexpr quint16 SpExecuteSqlProcId = 10;

// The connection ended, from either side. Not a failure worth recording.
struct ConnectionClosed {};

[[noreturn]] inline void Fail(const QString& message)
{
    throw KitFailure(message);
}

inline QString Hex(quint8 value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace ScriptedTds

} // namespace Tarnwick::Testing
