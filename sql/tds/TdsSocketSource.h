#pragma once

#include "sql/tds/TdsByteSource.h"
#include "sql/tds/TdsTlsChannel.h"

namespace Tarnwick::Sql::Tds {

// A TCP connection, in the clear for the PRELOGIN exchange and under TLS afterwards. TLS
// runs through OpenSSL memory buffers (TdsTlsChannel) so that the handshake can travel
// inside PRELOGIN packets and every wait stays bounded by a deadline and a stop token. Blocking,
// single-threaded use: only the stop token's callback crosses threads, and it merely
// wakes the waiting poll.
class TdsSocketSource final : public TdsByteSource {
public:
    TdsSocketSource() = default;
    ~TdsSocketSource() override;
    TdsSocketSource(const TdsSocketSource&) = delete;
    TdsSocketSource& operator=(const TdsSocketSource&) = delete;

    // Resolves the host and connects to the first address that answers.
    void Connect(const TdsDataSource& source, const IoLimits& limits) override;
    void StartTls(const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier,
        const IoLimits& limits) override;
    void Send(const std::uint8_t* data, std::size_t size, const IoLimits& limits) override;
    std::size_t Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits) override;
    void Close() noexcept override;
    bool IsOpen() const noexcept override { return fd_ >= 0; }
    bool IsEncrypted() const noexcept override { return tls_.IsActive(); }
    std::vector<std::uint8_t> TlsUnique() const override { return tls_.TlsUnique(); }

private:
    void Poll(short events, const IoLimits& limits);
    void SendRaw(const std::uint8_t* data, std::size_t size, const IoLimits& limits);
    std::size_t ReceiveRaw(std::uint8_t* into, std::size_t capacity, const IoLimits& limits);

    int fd_ = -1;
    int wakeFd_ = -1;
    TdsTlsChannel tls_;
};

// A control character in a host name cuts it short for the lookup and turns off the
// certificate's host-name check; no hop may carry one.
bool HoldsControlCharacter(const QString& host);

} // namespace Tarnwick::Sql::Tds
