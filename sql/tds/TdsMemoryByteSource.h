#pragma once

#include "sql/tds/TdsByteSource.h"

#include <QList>

namespace Tarnwick::Sql::Tds {

// A server's side of a conversation held in memory, handed out in pieces of a chosen
// size: it drives the packet framing, the login and the readers without a socket. Like
// a server, it answers each message with one message: after a packet that ends a message
// nothing more arrives until the client sends or connects again (a read then ends as a
// silent server's would, by the deadline). It does NOT encrypt: StartTls only marks the
// bytes after it as the ones TLS would have carried. For fuzzing and tests; a connection
// to a real server always uses TdsSocketSource.
class TdsMemoryByteSource : public TdsByteSource {
public:
    // `serverBytes` is what the server sends, PRELOGIN answer first; every hop of a
    // routed login reads on from where the previous one stopped.
    explicit TdsMemoryByteSource(std::vector<std::uint8_t> serverBytes, std::size_t pieceSize = 1 << 16);

    void Connect(const TdsDataSource& source, const IoLimits& limits) override;
    void StartTls(const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier,
        const IoLimits& limits) override;
    void Send(const std::uint8_t* data, std::size_t size, const IoLimits& limits) override;
    std::size_t Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits) override;
    void Close() noexcept override { open_ = false; encrypted_ = false; }
    bool IsOpen() const noexcept override { return open_; }
    bool IsEncrypted() const noexcept override { return encrypted_; }

    // The hosts connected to, in order, and every byte the client sent.
    const QList<TdsDataSource>& Connections() const noexcept { return connections_; }
    const std::vector<std::uint8_t>& Sent() const noexcept { return sent_; }
    std::size_t Remaining() const noexcept { return serverBytes_.size() - offset_; }

private:
    // Lets the server's next message through: up to the end of its last packet.
    void NextTurn() noexcept;

    std::vector<std::uint8_t> serverBytes_;
    std::size_t turnEnd_ = 0;
    std::size_t pieceSize_;
    std::size_t offset_ = 0;
    bool open_ = false;
    bool encrypted_ = false;
    QList<TdsDataSource> connections_;
    std::vector<std::uint8_t> sent_;
};

} // namespace Tarnwick::Sql::Tds
