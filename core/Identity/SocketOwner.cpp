#include "core/Identity/SocketOwner.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Tarnwick::Core::Identity {

namespace {

// The kernel prints each 32-bit word of an address as it lies in memory (network order
// read as a native integer, "%08X"), then the port in host order ("%04X").
QByteArray WordsOf(const quint8* bytes, int count)
{
    QByteArray text;
    for (int i = 0; i < count; i += 4) {
        quint32 word = 0;
        std::memcpy(&word, bytes + i, 4);
        text += QByteArray::number(word, 16).rightJustified(8, '0').toUpper();
    }
    return text;
}

QByteArray Endpoint(const QByteArray& address, quint16 port)
{
    return address + ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
}

// An IPv4 address's words, alone or mapped into IPv6 ("::ffff:a.b.c.d").
std::optional<QByteArray> Ipv4Words(const QHostAddress& address, bool mapped)
{
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    if (!ok)
        return std::nullopt;
    const quint8 bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, quint8(value >> 24), quint8(value >> 16),
        quint8(value >> 8), quint8(value)};
    return mapped ? WordsOf(bytes, 16) : WordsOf(bytes + 12, 4);
}

QByteArray Ipv6Words(const QHostAddress& address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    return WordsOf(bytes.c, 16);
}

// The owner in one table of the socket with these two ends, or none. Columns: slot,
// local end, remote end, state, queues, timer, retransmits, uid, timeout, inode, ...
std::optional<uint> OwnerIn(const QByteArray& table, const QByteArray& localEnd, const QByteArray& remoteEnd)
{
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() < 10 || columns.at(1) != localEnd || columns.at(2) != remoteEnd)
            continue;
        bool uidOk = false;
        bool inodeOk = false;
        const uint uid = columns.at(7).toUInt(&uidOk);
        const qulonglong inode = columns.at(9).toULongLong(&inodeOk);
        if (uidOk && inodeOk && inode != 0)
            return uid;
    }
    return std::nullopt;
}

QByteArray ReadTable(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

std::optional<uint> PeerSocketOwnerIn(const QByteArray& tcp, const QByteArray& tcp6, const QHostAddress& peer, quint16 peerPort,
    const QHostAddress& local, quint16 localPort)
{
    const std::optional<QByteArray> peer4 = Ipv4Words(peer, false);
    const std::optional<QByteArray> local4 = Ipv4Words(local, false);
    if (peer4 && local4) {
        if (const auto owner = OwnerIn(tcp, Endpoint(*peer4, peerPort), Endpoint(*local4, localPort)))
            return owner;
        // A dual-stack socket reaching an IPv4 address sits in the IPv6 table, mapped.
        return OwnerIn(tcp6, Endpoint(*Ipv4Words(peer, true), peerPort), Endpoint(*Ipv4Words(local, true), localPort));
    }
    if (peer.protocol() != QAbstractSocket::IPv6Protocol || local.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    return OwnerIn(tcp6, Endpoint(Ipv6Words(peer), peerPort), Endpoint(Ipv6Words(local), localPort));
}

SocketOwners::SocketOwners()
{
    diag_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag_ < 0)
        return;
    // The kernel answers at once; a wait is only ever a bug, never a reason to hang.
    const timeval wait{1, 0};
    ::setsockopt(diag_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

SocketOwners::~SocketOwners()
{
    if (diag_ >= 0)
        ::close(diag_);
}

SocketOwners::Answer SocketOwners::Ask(int family, const quint8* peer, quint16 peerPort, const quint8* local,
                                       quint16 localPort, uint& owner)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = ++sequence_;
    query.request.sdiag_family = static_cast<quint8>(family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    // The socket asked for is the peer's: its own end is the peer, its other end ours.
    const std::size_t addressSize = family == AF_INET ? 4 : 16;
    std::memcpy(query.request.id.idiag_src, peer, addressSize);
    std::memcpy(query.request.id.idiag_dst, local, addressSize);
    query.request.id.idiag_sport = htons(peerPort);
    query.request.id.idiag_dport = htons(localPort);
    query.request.id.idiag_cookie[0] = query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag_, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return Answer::Unavailable;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t length = ::recv(diag_, buffer, sizeof buffer, 0);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return Answer::Unavailable;
        const auto size = static_cast<std::size_t>(length);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            const auto* message = reinterpret_cast<const nlmsghdr*>(buffer + at);
            if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > size - at)
                return Answer::Unavailable;
            at += NLMSG_ALIGN(message->nlmsg_len);
            // An answer to an earlier query that gave up waiting is not this one's.
            if (message->nlmsg_seq != sequence_)
                continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return Answer::Unavailable;
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error == -ENOENT ? Answer::Nobody : Answer::Unavailable;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return Answer::Unavailable;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            // The lookup may fall back to a listening socket on the peer's address and
            // port; only the connection with exactly these ends is the peer's. A
            // dual-stack socket found for IPv4 ends reports them IPv4-mapped.
            const bool mapped = family == AF_INET && found->idiag_family == AF_INET6;
            const auto sameAddress = [&](const __be32* reported, const quint8* asked) {
                if (!mapped)
                    return std::memcmp(reported, asked, addressSize) == 0;
                quint8 expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
                std::memcpy(expected + 12, asked, 4);
                return std::memcmp(reported, expected, sizeof expected) == 0;
            };
            if (found->idiag_state == TCP_LISTEN || found->id.idiag_sport != htons(peerPort)
                || found->id.idiag_dport != htons(localPort) || !sameAddress(found->id.idiag_src, peer)
                || !sameAddress(found->id.idiag_dst, local) || found->idiag_inode == 0)
                return Answer::Nobody;
            owner = found->idiag_uid;
            return Answer::Owner;
        }
    }
}

std::optional<uint> SocketOwners::PeerOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                                            quint16 localPort)
{
    if (diag_ >= 0) {
        bool peer4 = false;
        bool local4 = false;
        const quint32 peerValue = peer.toIPv4Address(&peer4);
        const quint32 localValue = local.toIPv4Address(&local4);
        uint owner = 0;
        Answer answer = Answer::Unavailable;
        if (peer4 && local4) {
            // One query finds a dual-stack socket that reached an IPv4 address too: the
            // kernel keeps it under its IPv4 ends.
            const quint32 peerBytes = htonl(peerValue);
            const quint32 localBytes = htonl(localValue);
            answer = Ask(AF_INET, reinterpret_cast<const quint8*>(&peerBytes), peerPort,
                         reinterpret_cast<const quint8*>(&localBytes), localPort, owner);
        } else if (peer.protocol() == QAbstractSocket::IPv6Protocol && local.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR peerBytes = peer.toIPv6Address();
            const Q_IPV6ADDR localBytes = local.toIPv6Address();
            answer = Ask(AF_INET6, peerBytes.c, peerPort, localBytes.c, localPort, owner);
        } else {
            return std::nullopt;
        }
        if (answer == Answer::Owner)
            return owner;
        if (answer == Answer::Nobody)
            return std::nullopt;
    }
    return PeerSocketOwnerIn(ReadTable("/proc/net/tcp"), ReadTable("/proc/net/tcp6"), peer, peerPort, local, localPort);
}

std::optional<uint> PeerSocketOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    return SocketOwners().PeerOwner(peer, peerPort, local, localPort);
}

} // namespace Tarnwick::Core::Identity
