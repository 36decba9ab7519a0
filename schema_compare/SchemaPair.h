#pragma once

#include "sql/SqlTarget.h"
#include "sql/schema/DatabaseSchema.h"

#include <QDateTime>
#include <QString>

namespace Tarnwick::SchemaCompare {

// The facts that head a deploy script. Two headers are equal when their texts are
// equal ordinally and Made is the same instant.
struct DeployHeader {
    QString SourceServer;
    QString SourceDatabase;
    QString TargetServer;
    QString TargetDatabase;
    QDateTime Made; // with its offset

    QString ToString() const;
    friend bool operator==(const DeployHeader&, const DeployHeader&) = default;
};

// The two databases as read together.
struct SchemaPair {
    Sql::SqlTarget Source;
    Sql::SqlTarget Target;
    Sql::Schema::DatabaseSchema SourceSchema;
    Sql::Schema::DatabaseSchema TargetSchema;

    // Server and database come from the targets that were read, not from the schemas.
    DeployHeader Header(const QDateTime& made) const;

    QString ToString() const;
    friend bool operator==(const SchemaPair&, const SchemaPair&) = default;
};

} // namespace Tarnwick::SchemaCompare
