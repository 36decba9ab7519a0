#pragma once

#include "core/Cancellation.h"
#include "core/Identity/SocketOwner.h"

#include <QByteArray>
#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace Tarnwick::Core::Identity {

// What the redirect brought: the code, or the sign-in service's refusal.
struct LoopbackRedirect {
    std::optional<QString> Code;
    std::optional<QString> Failure;
};

// The browser sign-in's plain-HTTP listener on the loopback interface, where the
// authorize page sends the browser back. Every user of the machine can reach loopback
// ports and read every process's command line, so:
// - it binds 127.0.0.1 and [::1] on one port, and the redirect address names
//   "localhost", which reaches it whichever address the browser tries first; when [::1]
//   is taken on the port the system chose, it keeps that port and asks for another, up to
//   20 times, and only a system without an IPv6 loopback gets 127.0.0.1 alone;
// - it serves only connections whose other end belongs to this process's user, as the
//   kernel says (SocketOwners); any other gets a fixed 403 page and the wait goes on; at
//   most MaxForeignConnections of them are held at a time (any further one is closed at
//   once, so that another user cannot use up the process's descriptors), and the log
//   gets one entry per sign-in that counts them;
// - a connection that cannot be accepted (too many open files) pauses accepting for a
//   moment, not for good: the log says so once, and the listener tries again;
// - the browser is opened on its start page, which forwards to the authorize address, so
//   that the state and the code challenge never stand in any process's arguments.
// It serves GET StartPath and GET "/" only, reads at most 8 KB for at most 10 seconds per
// connection, answers with fixed pages that echo nothing, and is closed on every path.
// Lives on one thread, which runs its loop in Wait.
class LoopbackListener {
public:
    static constexpr const char* StartPath = "/sign-in";
    static constexpr int MaxForeignConnections = 8;
    // How long accepting pauses after a connection could not be accepted.
    static constexpr int AcceptRetryMs = 200;

    // Throws AuthenticationFailedException when no port can be had.
    explicit LoopbackListener(QByteArray state);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // "http://localhost:<port>": the address the authorize request names.
    QString RedirectUri() const;
    // The start page: what the browser is opened on.
    QString StartUri() const;
    // Where the start page forwards to.
    void SetAuthorizeAddress(QUrl address) { authorize_ = std::move(address); }

    // Serves until a redirect with our state came; a stop through the token ends the wait
    // with OperationCanceled.
    LoopbackRedirect Wait(CancellationToken token);

private:
    void Accept(QTcpServer& server);
    void OnAcceptError(QTcpServer& server);
    void Refuse(std::optional<uint> owner);
    void Read(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const QByteArray& page);
    void Close();

    QByteArray state_;
    QUrl authorize_;
    QEventLoop loop_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    quint16 port_ = 0;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> foreign_;
    SocketOwners owners_;
    // Connections of other users refused so far, and whose they were (none: an owner the
    // system does not show).
    int refused_ = 0;
    QList<std::optional<uint>> refusedOwners_;
    bool acceptFailureLogged_ = false;
    bool closed_ = false;
    LoopbackRedirect result_;
};

} // namespace Tarnwick::Core::Identity
