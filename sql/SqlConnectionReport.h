#pragma once

#include <QString>

namespace Tarnwick::Sql {

// What a connection test found.
struct SqlConnectionReport {
    // The target's server, as stored.
    QString Server;
    // The database the session is in, as the server names it; the target's when it gives none.
    QString Database;
    // The login the server signed the session in as; empty when none.
    QString Login;
    // Such as 16.0.1000.6; empty when none.
    QString ProductVersion;
    // Empty when none.
    QString Edition;

    QString ToString() const;
    friend bool operator==(const SqlConnectionReport&, const SqlConnectionReport&) = default;
};

} // namespace Tarnwick::Sql
