#include "sql/tds/TdsSocketSource.h"

#include "sql/tds/TdsException.h"
#include "sql/tds/TdsHostLookup.h"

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
    tls_.Reset();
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

std::size_t TdsSocketSource::Receive(std::uint8_t* into, std::size_t capacity, const IoLimits& limits)
{
    if (!tls_.IsActive())
        return ReceiveRaw(into, capacity, limits);
    const auto send = [this, &limits](const std::uint8_t* data, std::size_t size) { SendRaw(data, size, limits); };
    for (;;) {
        if (const std::size_t got = tls_.Read(into, capacity, send))
            return got;
        std::uint8_t buffer[1 << 16];
        const std::size_t n = ReceiveRaw(buffer, sizeof buffer, limits);
        tls_.Feed(buffer, n);
    }
}

void TdsSocketSource::Send(const std::uint8_t* data, std::size_t size, const IoLimits& limits)
{
    if (!tls_.IsActive()) {
        SendRaw(data, size, limits);
        return;
    }
    tls_.Write(data, size, [this, &limits](const std::uint8_t* bytes, std::size_t n) { SendRaw(bytes, n, limits); });
}

void TdsSocketSource::StartTls(
    const QString& host, bool trustServerCertificate, TdsHandshakeCarrier& carrier, const IoLimits& limits)
{
    tls_.Handshake(host, trustServerCertificate, carrier, limits);
}

} // namespace Tarnwick::Sql::Tds
