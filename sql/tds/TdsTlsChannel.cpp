#include "sql/tds/TdsTlsChannel.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsHostLookup.h"
#include "sql/tds/TdsLogin.h"
#include "sql/tds/TdsSocketSource.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace Tarnwick::Sql::Tds {

namespace {

QString TlsErrorQueueText()
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

} // namespace

TdsTlsChannel::~TdsTlsChannel()
{
    Reset();
}

void TdsTlsChannel::Reset() noexcept
{
    if (ssl_) {
        SSL_free(ssl_); // frees both memory BIOs with it
        ssl_ = nullptr;
        toTls_ = fromTls_ = nullptr;
    }
    if (context_) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    active_ = false;
}

void TdsTlsChannel::Handshake(
    const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier, const IoLimits& limits)
{
    Reset();
    trustServerCertificate_ = trustServerCertificate;
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_)
        ThrowFailure("set-up");
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // TDS 7.x carries the handshake inside PRELOGIN packets and switches to raw TLS right
    // after it; TLS 1.3 sends session tickets after the handshake, which this framing
    // cannot place, so SQL Server speaks TLS 1.2 here.
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    // A server's request to renegotiate is refused outright, not left to how the memory
    // BIOs happen to behave.
    SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION);
    if (!trustServerCertificate) {
        if (SSL_CTX_set_default_verify_paths(context_) != 1)
            ThrowFailure("loading of the system's trusted certificates");
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    }
    ssl_ = SSL_new(context_);
    toTls_ = BIO_new(BIO_s_mem());
    fromTls_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !toTls_ || !fromTls_) {
        if (toTls_ && !ssl_)
            BIO_free(toTls_);
        if (fromTls_ && !ssl_)
            BIO_free(fromTls_);
        toTls_ = fromTls_ = nullptr;
        ThrowFailure("set-up");
    }
    SSL_set_bio(ssl_, toTls_, fromTls_);
    SSL_set_connect_state(ssl_);
    if (HoldsControlCharacter(host))
        throw TdsConnectionException(QStringLiteral(
            "The server name holds a control character, so no connection was made to it."));
    // The server name and the name the certificate must carry are written without the
    // final dot of a fully qualified name: certificates never carry it, and the server
    // name extension does not allow it.
    const QString name = WithoutTrailingDot(host).toString();
    const QByteArray hostName = name.toUtf8();
    const bool ipLiteral = IsIpLiteral(name);
    // Each setting is checked: one that fails silently would leave the certificate's
    // name unchecked.
    if (!ipLiteral && SSL_set_tlsext_host_name(ssl_, hostName.constData()) != 1)
        ThrowFailure("the setting of the server name");
    if (!trustServerCertificate) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        bool set = false;
        if (ipLiteral) {
            set = X509_VERIFY_PARAM_set1_ip_asc(param, hostName.constData()) == 1;
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            set = X509_VERIFY_PARAM_set1_host(param, hostName.constData(), static_cast<std::size_t>(hostName.size())) == 1;
        }
        if (!set)
            ThrowFailure("the setting of the name the certificate must carry");
    }

    // Handshake records travel as PRELOGIN messages in both directions.
    for (;;) {
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_);
        char* data = nullptr;
        const long pending = BIO_get_mem_data(fromTls_, &data);
        if (pending > 0) {
            const std::vector<std::uint8_t> records(data, data + pending);
            (void)BIO_reset(fromTls_);
            carrier.SendRecords(records.data(), records.size(), limits);
        }
        if (result == 1)
            break;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ)
            ThrowFailure("the handshake");
        const std::vector<std::uint8_t> reply = carrier.ReceiveRecords(limits);
        if (reply.empty())
            throw TlsException(QStringLiteral("The TLS handshake with the server failed: the server sent an empty handshake message."));
        BIO_write(toTls_, reply.data(), static_cast<int>(reply.size()));
    }
    active_ = true;
}

void TdsTlsChannel::Flush(const Output& send)
{
    char* data = nullptr;
    const long pending = BIO_get_mem_data(fromTls_, &data);
    if (pending > 0) {
        send(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(pending));
        (void)BIO_reset(fromTls_);
    }
}

std::size_t TdsTlsChannel::Read(std::uint8_t* into, std::size_t capacity, const Output& send)
{
    ERR_clear_error();
    const int got = SSL_read(ssl_, into, static_cast<int>(std::min<std::size_t>(capacity, 1 << 30)));
    if (got > 0)
        return static_cast<std::size_t>(got);
    const int error = SSL_get_error(ssl_, got);
    Flush(send);
    if (error == SSL_ERROR_WANT_READ)
        return 0;
    if (error == SSL_ERROR_ZERO_RETURN)
        throw TdsConnectionException(QStringLiteral("The server closed the connection."));
    ThrowFailure("a read");
}

void TdsTlsChannel::Feed(const std::uint8_t* data, std::size_t size)
{
    BIO_write(toTls_, data, static_cast<int>(size));
}

void TdsTlsChannel::Write(const std::uint8_t* data, std::size_t size, const Output& send)
{
    ERR_clear_error();
    if (SSL_write(ssl_, data, static_cast<int>(size)) <= 0)
        ThrowFailure("a send");
    Flush(send);
}

std::vector<std::uint8_t> TdsTlsChannel::TlsUnique() const
{
    // Defined for TLS 1.2 and earlier, the only versions this framing speaks.
    if (!active_ || !ssl_ || SSL_version(ssl_) > TLS1_2_VERSION)
        return {};
    // The first Finished message of the handshake: the client's own in a full handshake,
    // the server's when a session was resumed.
    std::uint8_t finished[EVP_MAX_MD_SIZE];
    const std::size_t size = SSL_session_reused(ssl_) ? SSL_get_peer_finished(ssl_, finished, sizeof finished)
                                                      : SSL_get_finished(ssl_, finished, sizeof finished);
    return std::vector<std::uint8_t>(finished, finished + std::min(size, sizeof finished));
}

void TdsTlsChannel::ThrowFailure(const char* during)
{
    if (ssl_ && !trustServerCertificate_) {
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK) {
            ERR_clear_error();
            throw TlsException(QStringLiteral("The server's TLS certificate was not accepted: %1.")
                                   .arg(QString::fromLatin1(X509_verify_cert_error_string(verify))));
        }
    }
    const QString detail = TlsErrorQueueText();
    throw TlsException(QStringLiteral("TLS failed during %1 with the server%2.")
                           .arg(QString::fromLatin1(during), detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
}

} // namespace Tarnwick::Sql::Tds
