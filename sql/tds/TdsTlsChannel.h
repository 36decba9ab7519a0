#pragma once

#include "sql/tds/TdsByteSource.h"

#include <QString>

#include <functional>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace Tarnwick::Sql::Tds {

// The client's side of TLS 1.2 through OpenSSL memory buffers, apart from any socket:
// the handshake's records travel through a carrier (inside PRELOGIN messages), and
// afterwards the connection feeds it what the network brought and sends what it wrote.
// Everything the server sends during the handshake is read here, so it can be driven
// from bytes in memory as well as from a socket.
class TdsTlsChannel {
public:
    // Where the channel's records for the network go.
    using Output = std::function<void(const std::uint8_t* data, std::size_t size)>;

    TdsTlsChannel() = default;
    ~TdsTlsChannel();
    TdsTlsChannel(const TdsTlsChannel&) = delete;
    TdsTlsChannel& operator=(const TdsTlsChannel&) = delete;

    // Runs the handshake, verifying the certificate chain against the system store and
    // the host name unless trustServerCertificate. Fails with TlsException, or with
    // TdsConnectionException for a host name that holds a control character.
    void Handshake(const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier, const IoLimits& limits);
    bool IsActive() const noexcept { return active_; }
    // Lets go of the session: the channel is as new.
    void Reset() noexcept;

    // After the handshake. Decrypts at least one byte into `into` and returns how many,
    // or returns 0 when it needs more of the network's bytes (given through Feed). What it
    // wrote meanwhile goes to send first. The server's close fails with "The server closed
    // the connection.".
    std::size_t Read(std::uint8_t* into, std::size_t capacity, const Output& send);
    void Feed(const std::uint8_t* data, std::size_t size);
    void Write(const std::uint8_t* data, std::size_t size, const Output& send);
    // The "tls-unique" channel binding (RFC 5929): the first Finished message of the
    // handshake; empty before the handshake ended.
    std::vector<std::uint8_t> TlsUnique() const;

private:
    void Flush(const Output& send);
    [[noreturn]] void ThrowFailure(const char* during);

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* toTls_ = nullptr;   // network bytes for OpenSSL to read
    BIO* fromTls_ = nullptr; // bytes OpenSSL wrote for the network
    bool active_ = false;
    bool trustServerCertificate_ = false;
};

} // namespace Tarnwick::Sql::Tds
