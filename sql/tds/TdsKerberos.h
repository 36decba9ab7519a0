#pragma once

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
// Kerberos mechanism.
QString GssStatusText(std::uint32_t code, bool mechanismCode);

// The service principal name of SQL Server on host and port, "MSSQLSvc/<fqdn>:<port>": the
// host as given when it holds a dot or is an IP address, else the canonical name of a
// forward lookup when that holds a dot, else the host. Never a reverse lookup, so the
// name the user gave decides which service gets the ticket.
QString SqlServerServicePrincipal(const QString& host, quint16 port);

// One Kerberos (through SPNEGO) security context with SQL Server, from the user's ticket
// cache: mutual authentication, replay and sequence protection, never delegation. The
// context and every token it made are wiped when it ends.
class KerberosClientContext {
public:
    // Acquires the user's Kerberos credential first, so that a missing or expired ticket
    // gets its own sentence.
    explicit KerberosClientContext(const QString& servicePrincipal);
    ~KerberosClientContext();
    KerberosClientContext(const KerberosClientContext&) = delete;
    KerberosClientContext& operator=(const KerberosClientContext&) = delete;

    // One round: the server's token (none for the first) in, the token to send out (may
    // be empty). A token that fails verification throws.
    std::vector<std::uint8_t> Step(const std::uint8_t* token, std::size_t size);
    // The server proved its identity (the context is complete).
    bool IsComplete() const noexcept { return complete_; }
    int Rounds() const noexcept { return rounds_; }

    static constexpr int MaxRounds = 8;

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    QString servicePrincipal_;
    bool complete_ = false;
    int rounds_ = 0;
};

} // namespace Tarnwick::Sql::Tds
