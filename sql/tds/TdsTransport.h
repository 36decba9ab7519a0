#pragma once

#include "sql/tds/TdsByteSource.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

namespace Tarnwick::Sql::Tds {

// One incoming packet: its header fields and its payload, valid until the next read.
struct TdsPacket {
    std::uint8_t Type = 0;
    std::uint8_t Status = 0;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    bool EndOfMessage() const noexcept { return (Status & 0x01) != 0; }
};

// TDS packets over a byte source (the network unless another is given): splits
// messages into packets, reassembles the server's, and bounds every read by the
// deadline, the stop token and a cap on empty packets.
class TdsTransport final : private TdsHandshakeCarrier {
public:
    TdsTransport();
    explicit TdsTransport(std::unique_ptr<TdsByteSource> source);
    ~TdsTransport();
    TdsTransport(const TdsTransport&) = delete;
    TdsTransport& operator=(const TdsTransport&) = delete;

    void Connect(const TdsDataSource& source, const IoLimits& limits);
    // Runs the TLS handshake inside PRELOGIN packets, verifying the certificate chain
    // against the system store and the host name unless trustServerCertificate.
    void StartTls(const QString& host, bool trustServerCertificate, const IoLimits& limits);
    void Close() noexcept;
    bool IsOpen() const noexcept { return source_->IsOpen(); }
    bool IsEncrypted() const noexcept { return source_->IsEncrypted(); }
    std::vector<std::uint8_t> TlsUnique() const { return source_->TlsUnique(); }

    std::size_t PacketSize() const noexcept { return packetSize_; }
    void SetPacketSize(std::size_t size) noexcept { packetSize_ = size; }

    // Sends one message, split into packets of the negotiated size.
    void SendMessage(std::uint8_t type, const std::uint8_t* data, std::size_t size, const IoLimits& limits);
    TdsPacket ReadPacket(const IoLimits& limits);
    // The payload of one whole message (for the short messages of the login).
    std::vector<std::uint8_t> ReadMessage(const IoLimits& limits, std::size_t maxSize = 1 << 20);
    // The answer to PRELOGIN, the first message of a connection. A server that requires
    // strict encryption (TDS 8) speaks TLS from the first byte and answers a PRELOGIN
    // with TLS records (an alert) or a close; TLS records are refused with a sentence
    // that says so.
    std::vector<std::uint8_t> ReadPreLoginAnswer(const IoLimits& limits, std::size_t maxSize);

private:
    void SendRecords(const std::uint8_t* data, std::size_t size, const IoLimits& limits) override;
    std::vector<std::uint8_t> ReceiveRecords(const IoLimits& limits) override;
    void Ensure(std::size_t bytes, const IoLimits& limits);
    bool HoldsTlsRecordStart() const noexcept;

    // More empty packets than this in one message end the connection.
    static constexpr int MaxEmptyPacketsPerMessage = 64;

    std::unique_ptr<TdsByteSource> source_;
    int emptyPackets_ = 0;
    std::size_t packetSize_ = 4096;
    std::vector<std::uint8_t> in_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    std::vector<std::uint8_t> out_;
};

} // namespace Tarnwick::Sql::Tds
