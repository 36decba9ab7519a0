#pragma once

#include "core/Cancellation.h"
#include "sql/schema/DatabaseSchema.h"

#include <QList>
#include <QString>
#include <optional>

namespace Tarnwick::Sql {
class SqlConnection;
class SqlDataReader;
} // namespace Tarnwick::Sql

namespace Tarnwick::Sql::Schema {

// Turns one open connection into one DatabaseSchema with two exchanges: the server query,
// then the catalogue batch, whose result sets are filed row by row under the objects
// they belong to and assembled at the end. Blocking; keeps no state between reads and
// writes no log entries.
class SchemaReader {
public:
    SchemaReader() = delete;

    // Two result sets: the server's identity, then its settings (none on Azure SQL Database).
    static const QString ServerQuery;
    // One batch of CatalogSetCount result sets describing the whole database.
    static const QString CatalogQuery;
    static constexpr int CatalogSetCount = 27;
    static constexpr int CommandTimeoutSeconds = 300;

    // The whole database the connection is in. Server errors, time-outs, a NULL where a
    // value is required and cancellation pass through; a batch with too few result sets or
    // without the database row fails with an invalid-operation failure.
    static DatabaseSchema Read(SqlConnection& connection, Core::CancellationToken cancel);

    // The server's description, or none when the server will not say: a server error, a
    // connection failure or an invalid-operation failure of the server query is swallowed.
    static std::optional<ServerInfo> ReadServer(SqlConnection& connection, Core::CancellationToken cancel);

    // The 27 database options of the database row the reader is on, in their fixed order;
    // an option whose column is NULL is left out.
    static QList<DatabaseOption> ReadOptions(const SqlDataReader& reader);
};

} // namespace Tarnwick::Sql::Schema
