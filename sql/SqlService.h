#pragma once

#include "sql/SqlTarget.h"
#include "sql/tds/TdsConnectionString.h"

#include <QString>

namespace Tarnwick::Sql {

// The SQL access service. Its static members are pure: they read nothing but their
// argument.
class SqlService {
public:
    // The DNS suffix of Azure SQL Database servers in the public cloud: a server listed
    // without a host name gets it, and a target named with it cannot be backed up.
    static inline const QString AzureSqlServerSuffix = QStringLiteral(".database.windows.net");

    // The keys every connection of the system is opened with, in the client's own
    // connection-string type, which alone quotes and parses the text. No user, password
    // or token ever enters it: those travel beside the connection string. A blank server
    // or database fails with an argument error naming "Target.Server" or
    // "Target.Database" (the server is checked first).
    static Tds::TdsConnectionString BuildConnectionString(const SqlTarget& target);
    // The target as the SQL log lines name it, such as
    // "Sales on sql01 with Windows sign-in, trusting its certificate".
    static QString Describe(const SqlTarget& target);
};

} // namespace Tarnwick::Sql
