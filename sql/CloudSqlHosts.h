#pragma once

#include "sql/SqlTarget.h"

#include <QList>
#include <QString>

namespace Tarnwick::Sql {

// The host names of the cloud SQL database service, and the rule that follows from them:
// the certificate of a database there, and of any database reached with an Entra token,
// is always checked. A target's trust flag, wherever it came from (a project file, the
// list of comparisons, the pick window), never turns the check off for them: an
// impostor on the network path would otherwise receive the token, which opens every
// database the account can reach, or the saved password.
class CloudSqlHosts {
public:
    // The service's domains (public, China, US Government, the former German cloud),
    // without a leading dot, such as "database.windows.net", and any stand-in.
    static QList<QString> Suffixes();

    // Whether the server, as a user types it ("tcp:" before it, ",port" or "\instance"
    // after it), names a host under one of the domains. A server that names no host
    // the client could reach is not one.
    static bool Contains(const QString& server);

    // Whether a connection to the target leaves its certificate unchecked: the target
    // asks for that, does not sign in with Entra and is not on a cloud host.
    static bool TrustsCertificate(const SqlTarget& target);

    // The target with its trust flag cleared where TrustsCertificate says no.
    static SqlTarget WithCheckedCertificate(SqlTarget target);

    // Makes one more domain count as the cloud's while it lives, so that a server on
    // loopback can stand in for a cloud host. Stand-ins nest; each removes its own.
    class StandIn {
    public:
        explicit StandIn(QString suffix);
        ~StandIn();
        StandIn(const StandIn&) = delete;
        StandIn& operator=(const StandIn&) = delete;

    private:
        QString suffix_;
    };
};

} // namespace Tarnwick::Sql
