#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>

namespace Tarnwick::Core::Identity {

// Who made the other end of a TCP connection on this machine: the user id of the socket
// whose local end is (peer, peerPort) and whose remote end is (local, localPort). None
// when no live socket matches: one that is closing or only waiting out TIME_WAIT has no
// owner any more (its inode is 0), so it never passes as anyone's.
//
// The kernel is asked for that one socket through its socket diagnostics (a
// NETLINK_SOCK_DIAG query with the exact four ends), which costs the same however many
// connections the machine has. Where the system refuses the query, the socket tables
// are read instead (/proc/net/tcp and /proc/net/tcp6, whose "uid" column is the owner of
// each socket), an IPv4 peer also looked for as an IPv4-mapped IPv6 socket.
//
// One object keeps its netlink socket open, so that a lookup needs no new descriptor;
// it is used from one thread at a time.
class SocketOwners {
public:
    SocketOwners();
    ~SocketOwners();
    SocketOwners(const SocketOwners&) = delete;
    SocketOwners& operator=(const SocketOwners&) = delete;

    std::optional<uint> PeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);
    // Whether the kernel's socket diagnostics answer (false: the tables are read).
    bool AsksTheKernel() const noexcept { return diag_ >= 0; }

private:
    enum class Answer { Owner, Nobody, Unavailable };
    Answer Ask(int family, const quint8* peer, quint16 peerPort, const quint8* local, quint16 localPort, uint& owner);

    int diag_ = -1;
    quint32 sequence_ = 0;
};

// A lookup of its own, for one connection.
std::optional<uint> PeerSocketOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

// The lookup over the tables' texts as the kernel writes them.
std::optional<uint> PeerSocketOwnerIn(const QByteArray& tcp, const QByteArray& tcp6, const QHostAddress& peer, quint16 peerPort,
    const QHostAddress& local, quint16 localPort);

} // namespace Tarnwick::Core::Identity
