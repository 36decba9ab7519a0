#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace Tarnwick::Sql {

// How a connection signs in; stored and compared by number.
enum class SqlSignIn : qint32 {
    // An access token of the signed-in cloud account (Microsoft Entra ID).
    Entra = 0,
    // Integrated security (Kerberos on Linux).
    Windows = 1,
    // A SQL Server login: the target's UserName and a password kept apart from it.
    SqlLogin = 2,
};

// The member name ("Entra", "Windows", "SqlLogin"), or the number for a value outside the set.
QString ToString(SqlSignIn signIn);

// One database to read, list, test, back up or deploy to. It never holds a password.
// Names are kept as the user gave them; whoever uses them trims them.
struct SqlTarget {
    // A host, a named instance, or a host and port separated by a comma.
    QString Server;
    QString Database;
    SqlSignIn SignIn = SqlSignIn::Entra;
    // Accept the server's TLS certificate without validating it.
    bool TrustServerCertificate = false;
    // The SQL login name; only read when SignIn is SqlLogin.
    std::optional<QString> UserName{};

    QString ToString() const;
    friend bool operator==(const SqlTarget&, const SqlTarget&) = default;
    friend size_t qHash(const SqlTarget& target, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, target.Server, target.Database, static_cast<qint32>(target.SignIn),
                          target.TrustServerCertificate, target.UserName.has_value(),
                          target.UserName.value_or(QString()));
    }
};

} // namespace Tarnwick::Sql
