#pragma once

#include "sql/tds/TdsConnectionString.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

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

// Carries TLS handshake records inside PRELOGIN messages for a byte source.
class TdsHandshakeCarrier {
public:
    virtual void SendRecords(const std::uint8_t* data, std::size_t size, const IoLimits& limits) = 0;
    // The payload of the server's next PRELOGIN message.
    virtual std::vector<std::uint8_t> ReceiveRecords(const IoLimits& limits) = 0;

protected:
    ~TdsHandshakeCarrier() = default;
};

// The bytes under the transport's packet framing: the connection to the server, in the
// clear until StartTls and encrypted after it. TdsSocketSource is the network; a source
// that holds a server's answer in memory lets the framing, the login and the readers be
// driven without a socket (fuzzing, tests).
class TdsByteSource {
public:
    virtual ~TdsByteSource() = default;

    virtual void Connect(const TdsDataSource& source, const IoLimits& limits) = 0;
    // Runs the TLS handshake, its records travelling through the carrier; verifies the
    // certificate chain and the host name unless trustServerCertificate.
    virtual void StartTls(const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier,
        const IoLimits& limits) = 0;
    virtual void Send(const std::uint8_t* data, std::size_t size, const IoLimits& limits) = 0;
    // At least one byte, at most capacity; fails when the connection ends.
    virtual std::size_t Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits) = 0;
    virtual void Close() noexcept = 0;
    virtual bool IsOpen() const noexcept = 0;
    virtual bool IsEncrypted() const noexcept = 0;
    // The TLS channel's "tls-unique" binding (RFC 5929): the first Finished message of its
    // handshake; empty when there is no TLS channel or it has no such binding.
    virtual std::vector<std::uint8_t> TlsUnique() const { return {}; }
};

} // namespace Tarnwick::Sql::Tds
