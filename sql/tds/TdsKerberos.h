#pragma once

#include "sql/tds/TdsByteSource.h"
#include "sql/tds/TdsException.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tarnwick::Sql::Tds {

// Windows sign-in could not go on; the message says what to do. No message names a
// certificate, so it is never taken for a TLS fault.
class TdsKerberosException : public TdsException {
public:
    using TdsException::TdsException;
    QString TypeName() const override { return QStringLiteral("Tarnwick.Sql.Tds.KerberosException"); }
};

// The GSSAPI library's own text for a status code: a major code, or a minor code of the
// Kerberos mechanism. The library keeps the detail of a failure per thread, so ask on the
// thread whose call failed.
QString GssStatusText(std::uint32_t code, bool mechanismCode);

// The service principal name of SQL Server on host and port, "MSSQLSvc/<fqdn>:<port>": the
// host as given when it holds a dot or is an IP address, else the canonical name of a
// forward lookup (within the limits) when that holds a dot, else the host. Never a reverse
// lookup, so the name the user gave decides which service gets the ticket. A host holding
// "@", "/", "\" or a control character would name another realm or service, so it is
// refused (TdsKerberosException) before anything is looked up or asked for.
QString SqlServerServicePrincipal(const QString& host, quint16 port, const IoLimits& limits = {});

// One Kerberos (through SPNEGO) security context with SQL Server, from the user's ticket
// cache: mutual authentication, replay and sequence protection, never delegation. The
// context and every token it made are wiped when it ends. Every GSSAPI call runs on a
// helper thread within the limits given (see RunWithinLimits), so a KDC that never
// answers costs no more than the connection's deadline, and a cancel ends the wait at once.
class KerberosClientContext {
public:
    // Acquires the user's Kerberos credential, so that a missing or expired ticket gets its
    // own sentence, and the service's ticket, so that an unknown service or an unreachable
    // KDC fails before any connection is made.
    explicit KerberosClientContext(const QString& servicePrincipal, const IoLimits& limits = {});
    ~KerberosClientContext();
    KerberosClientContext(const KerberosClientContext&) = delete;
    KerberosClientContext& operator=(const KerberosClientContext&) = delete;

    // Binds the exchange to a TLS channel (RFC 5929 "tls-unique", which SQL Server's
    // Extended Protection checks for TDS over TLS): tlsUnique is the first Finished message
    // of the channel's handshake. Before the first Step; empty leaves the exchange unbound.
    void BindToTlsChannel(const std::vector<std::uint8_t>& tlsUnique);

    // One round: the server's token (none for the first) in, the token to send out (may
    // be empty). A token that fails verification throws.
    std::vector<std::uint8_t> Step(const std::uint8_t* token, std::size_t size, const IoLimits& limits = {});
    // The server proved its identity (the context is complete).
    bool IsComplete() const noexcept { return complete_; }
    int Rounds() const noexcept { return rounds_; }

    static constexpr int MaxRounds = 8;

private:
    struct Handles;
    // Shared with a helper that may outlive this object when its caller stopped waiting.
    std::shared_ptr<Handles> handles_;
    std::shared_ptr<const std::vector<std::uint8_t>> binding_;
    QString servicePrincipal_;
    bool complete_ = false;
    int rounds_ = 0;
};

} // namespace Tarnwick::Sql::Tds
