#pragma once

#include "sql/schema/ModelSupport.h"

#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One server configuration value.
struct ServerSetting {
    QString Name;
    // The value in use.
    QString Value;

    QString ToString() const;
    friend bool operator==(const ServerSetting&, const ServerSetting&) = default;
    friend size_t qHash(const ServerSetting& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Value);
    }
};

// The server a database lives on, as the server query reports it.
struct ServerInfo {
    // The server's own name, or the connection's server name when it gives none.
    QString Name;
    // Four numbers separated by points; empty (never absent) when the server gives none.
    QString ProductVersion;
    std::optional<QString> ProductLevel;
    std::optional<QString> UpdateLevel;
    std::optional<QString> Edition;
    // 0 when the server gives none.
    qint32 EngineEdition = 0;
    std::optional<QString> Collation;
    // Empty on Azure SQL Database.
    Core::SharedList<ServerSetting> Settings;

    // The product's display name, by engine edition first and then by major version.
    QString Product() const;
    bool IsAzureSqlDatabase() const noexcept { return EngineEdition == 5; }

    QString ToString() const;
    friend bool operator==(const ServerInfo&, const ServerInfo&) = default;
    friend size_t qHash(const ServerInfo& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.ProductVersion, r.ProductLevel, r.UpdateLevel, r.Edition,
                                   r.EngineEdition, r.Collation, r.Settings);
    }
};

} // namespace Tarnwick::Sql::Schema
