#include "sql/tds/TdsSocketSource.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsHostLookup.h"
#include "sql/tds/TdsLogin.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tarnwick::Sql::Tds {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

bool HoldsControlCharacter(const QString& host)
{
    for (const QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

TdsSocketSource::~TdsSocketSource()
{
    Close();
}

void TdsSocketSource::Close() noexcept
{
    if (ssl_) {
        SSL_free(ssl_); // frees both memory BIOs with it
        ssl_ = nullptr;
        toTls_ = fromTls_ = nullptr;
    }
    if (sslContext_) {
        SSL_CTX_free(sslContext_);
        sslContext_ = nullptr;
    }
    tlsActive_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void TdsSocketSource::Connect(const TdsDataSource& source, const IoLimits& limits)
{
    Close();
    // Every hop passes here, the first and each routing target: a NUL would cut the name
    // short for the lookup and turn off the certificate's host-name check.
    if (HoldsControlCharacter(source.Host))
        throw TdsConnectionException(QStringLiteral(
            "The server name holds a control character, so no connection was made to it."));
    const auto lookup = Resolve(source.Host, source.Port, SOCK_STREAM, limits);
    const QString where = QStringLiteral("%1,%2").arg(source.Host).arg(source.Port);
    if (lookup->error != 0) {
        throw TdsConnectionException(QStringLiteral("The server %1 could not be found: %2.")
                                         .arg(where, QString::fromLocal8Bit(gai_strerror(lookup->error))));
    }
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        throw TdsConnectionException(QStringLiteral("The connection could not be prepared: %1.").arg(ErrnoText(errno)));

    int lastError = 0;
    for (const addrinfo* address = lookup->result; address; address = address->ai_next) {
        fd_ = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd_ < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(fd_, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                try {
                    Poll(POLLOUT, limits);
                } catch (...) {
                    ::close(fd_);
                    fd_ = -1;
                    throw;
                }
                socklen_t length = sizeof error;
                if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            const int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return;
        }
        lastError = error;
        ::close(fd_);
        fd_ = -1;
    }
    ::close(wakeFd_);
    wakeFd_ = -1;
    throw TdsConnectionException(QStringLiteral("Could not connect to the server %1: %2.").arg(where, ErrnoText(lastError)));
}

void TdsSocketSource::Poll(short events, const IoLimits& limits)
{
    if (fd_ < 0)
        throw TdsConnectionException(QStringLiteral("The connection is closed."));
    for (;;) {
        if (limits.Stop && limits.Stop->stop_requested())
            throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
        int timeoutMs = -1;
        if (limits.Deadline != TdsClock::time_point::max()) {
            const auto left = limits.Deadline - TdsClock::now();
            if (left <= TdsClock::duration::zero())
                throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeoutMs = static_cast<int>(std::min<long long>(ms, 1 << 30));
        }
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        int ready;
        {
            const int wake = wakeFd_;
            std::optional<std::stop_callback<std::function<void()>>> onStop;
            if (limits.Stop) {
                onStop.emplace(*limits.Stop, std::function<void()>([wake] {
                    const std::uint64_t one = 1;
                    [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
                }));
            }
            ready = ::poll(fds, 2, timeoutMs);
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw TdsConnectionException(QStringLiteral("Waiting for the server failed: %1.").arg(ErrnoText(errno)));
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t drained;
            [[maybe_unused]] auto readBytes = ::read(wakeFd_, &drained, sizeof drained);
        }
        if (fds[0].revents != 0)
            return;
    }
}

void TdsSocketSource::SendRaw(const std::uint8_t* data, std::size_t size, const IoLimits& limits)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Poll(POLLOUT, limits);
            continue;
        }
        throw TdsConnectionException(QStringLiteral("The connection to the server was lost while sending: %1.").arg(ErrnoText(errno)));
    }
}

std::size_t TdsSocketSource::ReceiveRaw(std::uint8_t* into, std::size_t capacity, const IoLimits& limits)
{
    for (;;) {
        const ssize_t got = ::recv(fd_, into, capacity, 0);
        if (got > 0)
            return static_cast<std::size_t>(got);
        if (got == 0)
            throw TdsConnectionException(QStringLiteral("The server closed the connection."));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Poll(POLLIN, limits);
            continue;
        }
        throw TdsConnectionException(QStringLiteral("The connection to the server was lost while reading: %1.").arg(ErrnoText(errno)));
    }
}

void TdsSocketSource::FlushTls(const IoLimits& limits)
{
    char* data = nullptr;
    const long pending = BIO_get_mem_data(fromTls_, &data);
    if (pending > 0) {
        SendRaw(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(pending), limits);
        (void)BIO_reset(fromTls_);
    }
}

std::size_t TdsSocketSource::Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits)
{
    if (!tlsActive_)
        return ReceiveRaw(into, capacity, limits);
    for (;;) {
        ERR_clear_error();
        const int got = SSL_read(ssl_, into, static_cast<int>(std::min<std::size_t>(capacity, 1 << 30)));
        if (got > 0)
            return static_cast<std::size_t>(got);
        const int error = SSL_get_error(ssl_, got);
        FlushTls(limits);
        if (error == SSL_ERROR_WANT_READ) {
            std::uint8_t buffer[1 << 16];
            const std::size_t n = ReceiveRaw(buffer, sizeof buffer, limits);
            BIO_write(toTls_, buffer, static_cast<int>(n));
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN)
            throw TdsConnectionException(QStringLiteral("The server closed the connection."));
        ThrowTlsFailure("a read");
    }
}

void TdsSocketSource::Send(const std::uint8_t* data, std::size_t size, const IoLimits& limits)
{
    if (!tlsActive_) {
        SendRaw(data, size, limits);
        return;
    }
    ERR_clear_error();
    if (SSL_write(ssl_, data, static_cast<int>(size)) <= 0)
        ThrowTlsFailure("a send");
    FlushTls(limits);
}

void TdsSocketSource::StartTls(
    const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier, const IoLimits& limits)
{
    trustServerCertificate_ = trustServerCertificate;
    ERR_clear_error();
    sslContext_ = SSL_CTX_new(TLS_client_method());
    if (!sslContext_)
        ThrowTlsFailure("set-up");
    SSL_CTX_set_min_proto_version(sslContext_, TLS1_2_VERSION);
    // TDS 7.x carries the handshake inside PRELOGIN packets and switches to raw TLS right
    // after it; TLS 1.3 sends session tickets after the handshake, which this framing
    // cannot place, so SQL Server speaks TLS 1.2 here.
    SSL_CTX_set_max_proto_version(sslContext_, TLS1_2_VERSION);
    // A server's request to renegotiate is refused outright, not left to how the memory
    // BIOs happen to behave.
    SSL_CTX_set_options(sslContext_, SSL_OP_NO_RENEGOTIATION);
    if (!trustServerCertificate) {
        if (SSL_CTX_set_default_verify_paths(sslContext_) != 1)
            ThrowTlsFailure("loading of the system's trusted certificates");
        SSL_CTX_set_verify(sslContext_, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(sslContext_, SSL_VERIFY_NONE, nullptr);
    }
    ssl_ = SSL_new(sslContext_);
    toTls_ = BIO_new(BIO_s_mem());
    fromTls_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !toTls_ || !fromTls_) {
        if (toTls_ && !ssl_)
            BIO_free(toTls_);
        if (fromTls_ && !ssl_)
            BIO_free(fromTls_);
        toTls_ = fromTls_ = nullptr;
        ThrowTlsFailure("set-up");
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
        ThrowTlsFailure("the setting of the server name");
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
            ThrowTlsFailure("the setting of the name the certificate must carry");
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
            ThrowTlsFailure("the handshake");
        const std::vector<std::uint8_t> reply = carrier.ReceiveRecords(limits);
        if (reply.empty())
            throw TlsException(QStringLiteral("The TLS handshake with the server failed: the server sent an empty handshake message."));
        BIO_write(toTls_, reply.data(), static_cast<int>(reply.size()));
    }
    tlsActive_ = true;
}

std::vector<std::uint8_t> TdsSocketSource::TlsUnique() const
{
    // Defined for TLS 1.2 and earlier, the only versions this framing speaks.
    if (!tlsActive_ || !ssl_ || SSL_version(ssl_) > TLS1_2_VERSION)
        return {};
    // The first Finished message of the handshake: the client's own in a full handshake,
    // the server's when a session was resumed.
    std::uint8_t finished[EVP_MAX_MD_SIZE];
    const std::size_t size = SSL_session_reused(ssl_) ? SSL_get_peer_finished(ssl_, finished, sizeof finished)
                                                      : SSL_get_finished(ssl_, finished, sizeof finished);
    return std::vector<std::uint8_t>(finished, finished + std::min(size, sizeof finished));
}

void TdsSocketSource::ThrowTlsFailure(const char* during)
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
