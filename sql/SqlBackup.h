#pragma once

#include "core/Cancellation.h"
#include "sql/SqlTarget.h"
#include "sql/schema/ServerInfo.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql {

class SqlConnection;

// The copy-only backup taken before a deploy. The file lies on the database server's
// disk, never on the user's machine.
class SqlBackup {
public:
    SqlBackup() = delete;

    // Whether this system can back the target up: SQL Server installed on a machine
    // (engine editions 1 to 4); without server information, any server not named with the
    // Azure SQL Database suffix.
    static bool CanBackUp(const SqlTarget& target, const std::optional<Schema::ServerInfo>& server);

    // Backs up the database the connection opened (copy-only, overwriting, with
    // checksums; no time limit) and says where the file went. `database` names the file;
    // the caller opens and closes the connection.
    static QString BackUp(SqlConnection& connection, const QString& database, const QDateTime& made,
                          Core::CancellationToken cancel);

    // "<database with anything but letters, digits, _ and - as _>-yyyyMMdd-HHmmss.bak", in UTC.
    static QString FileName(const QString& database, const QDateTime& made);
    // The file name under the server's folder, with the folder's own separator.
    static QString PathIn(const std::optional<QString>& folder, const QString& fileName);
};

} // namespace Tarnwick::Sql
