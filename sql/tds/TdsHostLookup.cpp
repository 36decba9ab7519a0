#include "sql/tds/TdsHostLookup.h"

#include "sql/tds/TdsHelperThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Tarnwick::Sql::Tds {

namespace {

std::shared_ptr<Lookup> Run(const QByteArray& name, const QByteArray& service, const addrinfo& hints, const IoLimits& limits)
{
    auto lookup = std::make_shared<Lookup>();
    RunWithinLimits([lookup, name, service, hints] {
        lookup->error = getaddrinfo(name.constData(), service.isEmpty() ? nullptr : service.constData(), &hints, &lookup->result);
    }, limits);
    return lookup;
}

} // namespace

bool IsIpLiteral(const QString& host)
{
    const QByteArray ascii = host.toLatin1();
    in6_addr v6;
    in_addr v4;
    return inet_pton(AF_INET, ascii.constData(), &v4) == 1 || inet_pton(AF_INET6, ascii.constData(), &v6) == 1;
}

std::shared_ptr<Lookup> Resolve(const QString& host, quint16 port, int socketType, const IoLimits& limits)
{
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType;
    hints.ai_protocol = socketType == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
    if (IsIpLiteral(host)) {
        hints.ai_flags = AI_NUMERICHOST;
        auto lookup = std::make_shared<Lookup>();
        lookup->error = getaddrinfo(name.constData(), service.constData(), &hints, &lookup->result);
        return lookup;
    }
    return Run(name, service, hints, limits);
}

QString CanonicalName(const QString& host, const IoLimits& limits)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    const auto lookup = Run(host.toUtf8(), QByteArray(), hints, limits);
    if (lookup->error != 0 || !lookup->result || !lookup->result->ai_canonname)
        return QString();
    return QString::fromUtf8(lookup->result->ai_canonname);
}

} // namespace Tarnwick::Sql::Tds
