#include "core/Identity/SocketOwner.h"

#include <QFile>

#include <cstring>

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

std::optional<uint> PeerSocketOwner(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    return PeerSocketOwnerIn(ReadTable("/proc/net/tcp"), ReadTable("/proc/net/tcp6"), peer, peerPort, local, localPort);
}

} // namespace Tarnwick::Core::Identity
