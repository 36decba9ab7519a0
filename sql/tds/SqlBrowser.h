#pragma once

#include "sql/tds/TdsTransport.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tarnwick::Sql::Tds {

// Asks the SQL Server Browser on a host for the TCP port of a named instance (one
// unicast instance request over UDP). The answer is unauthenticated, so it is taken only
// from the address and port asked, its size is bounded, the instance is checked, and it
// chooses nothing but a port: TLS and the sign-in still prove the server.
class SqlBrowser {
public:
    static constexpr quint16 DefaultPort = 1434;
    static constexpr int MaxAnswerData = 1024;

    // Tries each address of host in turn, up to three requests one second apart each,
    // within the limits' deadline. Fails with a TdsConnectionException that says what to
    // do; a cancel ends it with TransportInterrupted.
    static quint16 LookUpTcpPort(const QString& host, const QString& instance, const IoLimits& limits,
        quint16 browserPort = DefaultPort);

    // The request datagram for an instance.
    static QByteArray BuildInstanceRequest(const QString& instance);
    // The "tcp" port of the instance in an answer datagram; none when the answer names no
    // such instance or the instance does not listen on TCP. A malformed answer throws
    // TdsProtocolException.
    static std::optional<quint16> ReadTcpPort(const QByteArray& answer, const QString& instance);
};

} // namespace Tarnwick::Sql::Tds
