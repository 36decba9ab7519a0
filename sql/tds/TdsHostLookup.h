#pragma once

#include "sql/tds/TdsTransport.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>

namespace Tarnwick::Sql::Tds {

bool IsIpLiteral(const QString& host);

// getaddrinfo cannot be given a deadline, so a lookup runs on a helper thread that is
// left to finish on its own when the caller stops waiting; the shared state outlives
// whichever side ends last.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    addrinfo* result = nullptr;
    bool abandoned = false;
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
    }
};

// The addresses of host for a socket type (SOCK_STREAM or SOCK_DGRAM); waits are bounded by
// the limits (TransportInterrupted). A failed lookup leaves its code in error.
std::shared_ptr<Lookup> Resolve(const QString& host, quint16 port, int socketType, const IoLimits& limits);

} // namespace Tarnwick::Sql::Tds
