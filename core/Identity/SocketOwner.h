#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <optional>

namespace Tarnwick::Core::Identity {

// Who made the other end of a TCP connection on this machine: the user id of the socket
// whose local end is (peer, peerPort) and whose remote end is (local, localPort), from
// the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6, whose "uid" column is
// the owner of each socket). An IPv4 peer is also looked for as an IPv4-mapped IPv6
// socket. None when no live socket matches: one that is closing or only waiting out
// TIME_WAIT has no owner any more (its inode is 0), so it never passes as anyone's.
std::optional<uint> PeerSocketOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

// The same over the tables' texts as the kernel writes them.
std::optional<uint> PeerSocketOwnerIn(const QByteArray& tcp, const QByteArray& tcp6, const QHostAddress& peer, quint16 peerPort,
    const QHostAddress& local, quint16 localPort);

} // namespace Tarnwick::Core::Identity
