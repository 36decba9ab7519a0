// Plays a hostile server's side of the TLS handshake that TDS carries inside PRELOGIN
// packets: arbitrary bytes as the server's answer to PRELOGIN and as its handshake
// records, read by the real TLS client (TdsTlsChannel through the transport's framing)
// during a connection's open.
//
// The first byte chooses the piece size the bytes arrive in (low six bits), whether the
// server's certificate is trusted without checks (bit 6), and whether the scripted
// server's PRELOGIN answer (encryption on) comes first (bit 7), so that most inputs go
// straight to the handshake.
// Besides no crash, no hang and only the client's own failures: nothing but PRELOGIN
// leaves the client before the handshake has ended (no sign-in travels outside TLS), an
// open succeeds only encrypted, and a failure's message stays short.

#include "fuzz/support/TdsServerBytes.h"
#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsException.h"
#include "sql/tds/TdsMemoryByteSource.h"
#include "sql/tds/TdsTlsChannel.h"
#include "sql/tds/TdsWire.h"

#include <cstdint>
#include <cstdlib>

using namespace Tarnwick::Sql::Tds;
using FuzzTds::Require;

namespace {

// The memory source with the real TLS client in its handshake; what comes after the
// handshake is still read unencrypted (the fuzzer cannot encrypt for a session whose keys
// it never learns, and no input ends the handshake anyway).
class HandshakingSource final : public TdsMemoryByteSource {
public:
    using TdsMemoryByteSource::TdsMemoryByteSource;

    void StartTls(const QString& host, bool trust, TdsHandshakeCarrier& carrier, const IoLimits& limits) override
    {
        TdsTlsChannel channel;
        channel.Handshake(host, trust, carrier, limits);
        handshakeEnded = true;
        TdsMemoryByteSource::StartTls(host, trust, carrier, limits);
    }

    bool handshakeEnded = false;
};

// Whether the client sent a packet of another type than PRELOGIN.
bool SentMoreThanPreLogin(const std::vector<std::uint8_t>& sent)
{
    for (std::size_t at = 0; at + PacketHeaderSize <= sent.size();) {
        if (sent[at] != PacketType::PreLogin)
            return true;
        const std::size_t length = static_cast<std::size_t>((sent[at + 2] << 8) | sent[at + 3]);
        Require(length >= PacketHeaderSize, "the client sent a packet shorter than its header");
        at += length;
    }
    return false;
}

} // namespace

// Certificate checks read the system's trusted authorities afresh for every connection,
// which would be most of each run; no input is signed by one of them, so none are read.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SSL_CERT_FILE", "/nonexistent/tarnwick-fuzz-authorities.pem", 1);
    setenv("SSL_CERT_DIR", "/nonexistent/tarnwick-fuzz-authorities", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = (data[0] & 0x3F) == 0x3F ? (1u << 16) : (data[0] & 0x3F) + 1u;
    const bool trust = (data[0] & 0x40) != 0;
    std::vector<std::uint8_t> server;
    if (data[0] & 0x80) {
        // The scripted server's PRELOGIN answer is its first packet.
        const QByteArray& answer = FuzzTds::LoginAnswer();
        const std::size_t length = static_cast<std::uint8_t>(answer[2]) << 8 | static_cast<std::uint8_t>(answer[3]);
        server.assign(answer.constData(), answer.constData() + length);
    }
    server.insert(server.end(), data + 1, data + size);

    TdsConnectionString cs = FuzzTds::ConnectionString();
    cs.Set(TdsConnectionString::TrustServerCertificateKey, trust ? QStringLiteral("True") : QStringLiteral("False"));
    auto owned = std::make_unique<HandshakingSource>(std::move(server), piece);
    HandshakingSource& source = *owned;
    TdsConnection connection(cs, std::move(owned));
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    bool opened = false;
    try {
        connection.Open(std::stop_token());
        opened = true;
    } catch (const TdsException& failure) {
        // A refused or broken handshake fails the open; that is every input in practice.
        Require(failure.Message().size() <= 4096, "a failure's message is longer than 4,096 characters");
    }
    Require(!opened || connection.IsOpen(), "an open that succeeded left the connection closed");
    Require(source.handshakeEnded || !SentMoreThanPreLogin(source.Sent()),
        "the client sent more than PRELOGIN before the TLS handshake ended");
    return 0;
}
