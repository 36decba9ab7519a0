#pragma once

#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Tarnwick::Sql::Schema {

// One database option as listed: a display name such as "Auto close" and its value
// ("ON", "OFF" or the catalogue's word or number).
struct DatabaseOption {
    QString Name;
    QString Value;

    QString ToString() const;
    friend bool operator==(const DatabaseOption&, const DatabaseOption&) = default;
    friend size_t qHash(const DatabaseOption& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Value);
    }
};

// One file of a database.
struct DatabaseFile {
    // The logical file name.
    QString Name;
    // The catalogue's file type word.
    QString Type;
    // Absent for files outside a filegroup, such as the log.
    std::optional<QString> FileGroup;
    qint64 SizeMb = 0;
    // Absent means unlimited.
    std::optional<qint64> MaxSizeMb;
    // Megabytes, or percent when GrowthIsPercent is set.
    qint64 Growth = 0;
    bool GrowthIsPercent = false;

    QString ToString() const;
    friend bool operator==(const DatabaseFile&, const DatabaseFile&) = default;
    friend size_t qHash(const DatabaseFile& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Name, r.Type, r.FileGroup, r.SizeMb, r.MaxSizeMb, r.Growth,
                                   r.GrowthIsPercent);
    }
};

// Database-level settings.
struct DatabaseProperties {
    // The database's default collation; the scripting classes compare column
    // collations against it.
    QString Collation;
    qint32 CompatibilityLevel = 0;
    // The catalogue's word for the recovery model.
    QString RecoveryModel;
    QDateTime Created;
    // The cloud edition and service objective; absent where the server has none.
    std::optional<QString> Edition;
    std::optional<QString> ServiceObjective;
    std::optional<PropertyValue> Description;
    Core::SharedList<DatabaseFile> Files;
    Core::SharedList<ExtendedProperty> ExtendedProperties;
    Core::SharedList<DatabaseOption> Options;

    QString ToString() const;
    friend bool operator==(const DatabaseProperties&, const DatabaseProperties&) = default;
    friend size_t qHash(const DatabaseProperties& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Collation, r.CompatibilityLevel, r.RecoveryModel, r.Created, r.Edition,
                                   r.ServiceObjective, r.Description, r.Files, r.ExtendedProperties, r.Options);
    }
};

} // namespace Tarnwick::Sql::Schema
