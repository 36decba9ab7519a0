#include "sql/tds/TdsHostLookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace Tarnwick::Sql::Tds {

bool IsIpLiteral(const QString& host)
{
    const QByteArray ascii = host.toLatin1();
    in6_addr v6;
    in_addr v4;
    return inet_pton(AF_INET, ascii.constData(), &v4) == 1 || inet_pton(AF_INET6, ascii.constData(), &v6) == 1;
}

std::shared_ptr<Lookup> Resolve(const QString& host, quint16 port, int socketType, const IoLimits& limits)
{
    auto lookup = std::make_shared<Lookup>();
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_protocol = socketType == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
    if (IsIpLiteral(host)) {
        hints.ai_flags = AI_NUMERICHOST;
        lookup->error = getaddrinfo(name.constData(), service.constData(), &hints, &lookup->result);
        lookup->finished = true;
        return lookup;
    }
    std::thread([lookup, name, service, hints] {
        addrinfo* result = nullptr;
        const int error = getaddrinfo(name.constData(), service.constData(), &hints, &result);
        std::lock_guard lock(lookup->mutex);
        lookup->error = error;
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    for (;;) {
        if (lookup->finished)
            return lookup;
        if (limits.Stop && limits.Stop->stop_requested())
            throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
        const auto now = TdsClock::now();
        if (now >= limits.Deadline)
            throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
        // Short slices keep a cancel prompt without a second wake-up channel.
        const auto slice = std::min<TdsClock::duration>(limits.Deadline - now, std::chrono::milliseconds(20));
        lookup->done.wait_for(lock, slice);
    }
}

} // namespace Tarnwick::Sql::Tds
