#pragma once

#include <QString>

namespace Tarnwick::Sql {

// One Azure SQL database of the cloud listing. No member is ever absent: a value the
// cloud did not give is empty text.
struct SqlDatabaseInfo {
    // The host name to connect to (the server's fully qualified domain name).
    QString Server;
    // The logical server's name.
    QString ServerName;
    QString Database;
    QString Location;
    QString ResourceGroup;
    QString SubscriptionId;
    // Empty when the account cannot read the subscription.
    QString SubscriptionName;
    QString TenantId;
    // The current tier and size.
    QString ServiceObjective;
    QString ResourceId;

    QString ToString() const;
    friend bool operator==(const SqlDatabaseInfo&, const SqlDatabaseInfo&) = default;
};

} // namespace Tarnwick::Sql
