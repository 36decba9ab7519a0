#pragma once

#include "sql/tds/TdsTransport.h"

#include <QString>

#include <memory>
#include <netdb.h>

namespace Tarnwick::Sql::Tds {

bool IsIpLiteral(const QString& host);

// The result of one getaddrinfo call; frees its list with it.
struct Lookup {
    int error = 0;
    addrinfo* result = nullptr;
    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
    }
};

// The addresses of host for a socket type (SOCK_STREAM or SOCK_DGRAM). getaddrinfo cannot
// be given a deadline, so it runs on a helper thread and waits are bounded by the limits
// (TransportInterrupted). A failed lookup leaves its code in error.
std::shared_ptr<Lookup> Resolve(const QString& host, quint16 port, int socketType, const IoLimits& limits);

// The canonical name of a forward lookup of host, within the limits; empty when the lookup
// fails or gives none.
QString CanonicalName(const QString& host, const IoLimits& limits);

} // namespace Tarnwick::Sql::Tds
