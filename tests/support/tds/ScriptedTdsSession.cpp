// One session's transport: TDS packet framing over the socket, with TLS carried in
// PRELOGIN packets during the handshake and bare on the socket after it.

#include "support/tds/ScriptedTdsSession.h"

#include <algorithm>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>

namespace Tarnwick::Testing::ScriptedTds {

using namespace TdsWire;

namespace {

QString OpenSslError()
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text.isEmpty() ? QStringLiteral("no detail") : text;
}

} // namespace

Session::~Session()
{
    if (ssl_)
        SSL_free(ssl_);  // frees both memory BIOs
    if (context_)
        SSL_CTX_free(context_);
}

void Session::Run()
{
    try {
        if (!Prelogin())
            return;
        Login();
        Requests();
    } catch (const ConnectionClosed&) {
    } catch (const KitFailure& e) {
        server_.RecordFailure(e.Message());
    } catch (const std::exception& e) {
        server_.RecordFailure(QString::fromUtf8(e.what()));
    }
}

bool Session::Fill(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0)
        return false;
    if (ready < 0)
        throw ConnectionClosed{};
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0 || server_.Stopping)
        throw ConnectionClosed{};
    if (!tlsOn_) {
        input_.append(buffer, n);
        return true;
    }
    BIO_write(tlsIn_, buffer, static_cast<int>(n));
    for (;;) {
        const int got = SSL_read(ssl_, buffer, sizeof buffer);
        if (got > 0) {
            input_.append(buffer, got);
            continue;
        }
        const int error = SSL_get_error(ssl_, got);
        if (error == SSL_ERROR_WANT_READ)
            break;
        if (error == SSL_ERROR_ZERO_RETURN)
            throw ConnectionClosed{};
        Fail(QStringLiteral("TLS read failed: %1.").arg(OpenSslError()));
    }
    return true;
}

std::optional<Packet> Session::TryReadPacket(int timeoutMs)
{
    for (;;) {
        if (input_.size() >= 8) {
            // Judge the header at once: a peer that speaks something else would
            // otherwise leave the server waiting for a length it made up.
            static constexpr quint8 knownTypes[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x0E, 0x0F, 0x10, 0x11, 0x12};
            const auto type = static_cast<quint8>(input_[0]);
            if (std::find(std::begin(knownTypes), std::end(knownTypes), type) == std::end(knownTypes))
                Fail(QStringLiteral("The client sent a packet of unknown type %1.").arg(Hex(type)));
            const int length = (static_cast<quint8>(input_[2]) << 8) | static_cast<quint8>(input_[3]);
            if (length < 8)
                Fail(QStringLiteral("The client sent a packet whose length, %1, is shorter than its header.").arg(length));
            if (input_.size() >= length) {
                Packet packet{static_cast<quint8>(input_[0]), static_cast<quint8>(input_[1]), input_.mid(8, length - 8)};
                input_.remove(0, length);
                return packet;
            }
        }
        if (!Fill(timeoutMs))
            return std::nullopt;
    }
}

Packet Session::ReadPacket()
{
    return *TryReadPacket(-1);
}

Packet Session::ReadMessage()
{
    Packet message = ReadPacket();
    Packet packet = message;
    while ((packet.Status & 0x01) == 0) {
        packet = ReadPacket();
        if (packet.Type != message.Type)
            Fail(QStringLiteral("A message of type %1 went on with a packet of type %2.").arg(Hex(message.Type), Hex(packet.Type)));
        message.Payload.append(packet.Payload);
    }
    message.Status = packet.Status;
    return message;
}

void Session::DrainTlsOutput(QByteArray& into)
{
    char buffer[16384];
    int n;
    while ((n = BIO_read(tlsOut_, buffer, sizeof buffer)) > 0)
        into.append(buffer, n);
}

void Session::SendRaw(const QByteArray& bytes)
{
    QByteArray wire;
    if (tlsOn_) {
        if (!bytes.isEmpty() && SSL_write(ssl_, bytes.constData(), static_cast<int>(bytes.size())) <= 0)
            Fail(QStringLiteral("TLS write failed: %1.").arg(OpenSslError()));
        DrainTlsOutput(wire);
    } else {
        wire = bytes;
    }
    qsizetype sent = 0;
    while (sent < wire.size()) {
        const ssize_t n = ::send(fd_, wire.constData() + sent, static_cast<size_t>(wire.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            throw ConnectionClosed{};
        sent += n;
    }
}

void Session::SendPackets(quint8 type, const QByteArray& payload, bool endOfMessage)
{
    const qsizetype room = static_cast<qsizetype>(packetSize_) - 8;
    QByteArray wire;
    qsizetype at = 0;
    do {
        const qsizetype n = std::min(room, payload.size() - at);
        const bool last = at + n >= payload.size();
        Writer header;
        header.U8(type);
        header.U8(last && endOfMessage ? 0x01 : 0x00);
        header.U16BE(static_cast<quint16>(n + 8));
        header.U16BE(0);  // SPID
        header.U8(packetId_++);
        header.U8(0);
        wire.append(header.Bytes);
        wire.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    SendRaw(wire);
}

void Session::LoadCertificate()
{
    const TestCertificate certificate = server_.SettingsNow().Certificate;
    BIO* certBio = BIO_new_mem_buf(certificate.CertificatePem.constData(), static_cast<int>(certificate.CertificatePem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(certificate.PrivateKeyPem.constData(), static_cast<int>(certificate.PrivateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool loaded = cert && key && SSL_CTX_use_certificate(context_, cert) == 1
                        && SSL_CTX_use_PrivateKey(context_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!loaded)
        Fail(QStringLiteral("The server certificate could not be loaded: %1.").arg(OpenSslError()));
}

void Session::StartTls()
{
    context_ = SSL_CTX_new(TLS_server_method());
    // TLS 1.2 only, as SQL Server speaks it inside TDS 7.4: a TLS 1.3 client's last
    // handshake flight (change-cipher-spec, then an encrypted Finished) is not reliably
    // wrapped in PRELOGIN packets (FreeTDS sends the Finished bare), and session tickets
    // would come after the client stopped expecting handshake records.
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_num_tickets(context_, 0);
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    LoadCertificate();

    ssl_ = SSL_new(context_);
    tlsIn_ = BIO_new(BIO_s_mem());
    tlsOut_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, tlsIn_, tlsOut_);
    SSL_set_accept_state(ssl_);

    // The handshake travels inside PRELOGIN packets until it is done.
    while (SSL_is_init_finished(ssl_) == 0) {
        const int result = SSL_do_handshake(ssl_);
        QByteArray output;
        DrainTlsOutput(output);
        if (!output.isEmpty())
            SendMessage(PacketPrelogin, output);
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ)
            Fail(QStringLiteral("The TLS handshake failed: %1.").arg(OpenSslError()));
        const Packet packet = ReadPacket();
        if (packet.Type != PacketPrelogin)
            Fail(QStringLiteral("During the TLS handshake the client sent a packet of type %1 instead of PRELOGIN.")
                     .arg(Hex(packet.Type)));
        BIO_write(tlsIn_, packet.Payload.constData(), static_cast<int>(packet.Payload.size()));
    }
    // From here TLS records travel bare on the socket; whatever already arrived is one.
    tlsOn_ = true;
    if (!input_.isEmpty()) {
        BIO_write(tlsIn_, input_.constData(), static_cast<int>(input_.size()));
        input_.clear();
    }
}

} // namespace Tarnwick::Testing::ScriptedTds
