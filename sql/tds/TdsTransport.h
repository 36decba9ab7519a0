#pragma once

#include "sql/tds/TdsConnectionString.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace Tarnwick::Sql::Tds {

using TdsClock = std::chrono::steady_clock;

// Bounds of one blocking wait: a deadline (none by default) and a stop token that
// interrupts it (none for waits that must not be interrupted, such as draining the
// answer to an attention).
struct IoLimits {
    TdsClock::time_point Deadline = TdsClock::time_point::max();
    const std::stop_token* Stop = nullptr;
};

// Thrown by the transport when a wait ends by its deadline or its stop token; the
// connection decides what that means (a failed open, or an attention to send).
struct TransportInterrupted {
    enum class Reason { Timeout, Canceled };
    Reason Why;
};

// One incoming packet: its header fields and its payload, valid until the next read.
struct TdsPacket {
    std::uint8_t Type = 0;
    std::uint8_t Status = 0;
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    bool EndOfMessage() const noexcept { return (Status & 0x01) != 0; }
};

// A TCP connection that carries TDS packets, in the clear for the PRELOGIN exchange and
// under TLS afterwards. TLS runs through OpenSSL memory buffers so that the handshake can
// travel inside PRELOGIN packets and every wait stays bounded by a deadline and a stop
// token. Blocking, single-threaded use: only the stop token's callback crosses threads,
// and it merely wakes the waiting poll.
class TdsTransport {
public:
    TdsTransport();
    ~TdsTransport();
    TdsTransport(const TdsTransport&) = delete;
    TdsTransport& operator=(const TdsTransport&) = delete;

    // Resolves the host and connects to the first address that answers.
    void Connect(const TdsDataSource& source, const IoLimits& limits);
    // Runs the TLS handshake inside PRELOGIN packets, verifying the certificate chain
    // against the system store and the host name unless trustServerCertificate.
    void StartTls(const QString& host, bool trustServerCertificate, const IoLimits& limits);
    void Close() noexcept;
    bool IsOpen() const noexcept { return fd_ >= 0; }
    bool IsEncrypted() const noexcept { return tlsActive_; }

    std::size_t PacketSize() const noexcept { return packetSize_; }
    void SetPacketSize(std::size_t size) noexcept { packetSize_ = size; }

    // Sends one message, split into packets of the negotiated size.
    void SendMessage(std::uint8_t type, const std::uint8_t* data, std::size_t size, const IoLimits& limits);
    TdsPacket ReadPacket(const IoLimits& limits);
    // The payload of one whole message (for the short messages of the login).
    std::vector<std::uint8_t> ReadMessage(const IoLimits& limits, std::size_t maxSize = 1 << 20);

private:
    void Poll(short events, const IoLimits& limits);
    void SendRaw(const std::uint8_t* data, std::size_t size, const IoLimits& limits);
    void FlushTls(const IoLimits& limits);
    std::size_t ReceiveRaw(std::uint8_t* into, std::size_t capacity, const IoLimits& limits);
    void Ensure(std::size_t bytes, const IoLimits& limits);
    [[noreturn]] void ThrowTlsFailure(const char* during);

    // More empty packets than this in one message end the connection.
    static constexpr int MaxEmptyPacketsPerMessage = 64;

    int fd_ = -1;
    int wakeFd_ = -1;
    int emptyPackets_ = 0;
    std::size_t packetSize_ = 4096;
    std::vector<std::uint8_t> in_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    std::vector<std::uint8_t> out_;
    SSL_CTX* sslContext_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* toTls_ = nullptr;   // network bytes for OpenSSL to read
    BIO* fromTls_ = nullptr; // bytes OpenSSL wrote for the network
    bool tlsActive_ = false;
    bool trustServerCertificate_ = false;
};

} // namespace Tarnwick::Sql::Tds
