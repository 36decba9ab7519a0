#pragma once

#include "sql/schema/DatabaseProperties.h"
#include "sql/schema/DependencyInfo.h"
#include "sql/schema/ExtendedProperty.h"
#include "sql/schema/ModelSupport.h"
#include "sql/schema/PermissionInfo.h"
#include "sql/schema/PrincipalInfo.h"
#include "sql/schema/PropertyLocation.h"
#include "sql/schema/RoutineInfo.h"
#include "sql/schema/SchemaInfo.h"
#include "sql/schema/SequenceInfo.h"
#include "sql/schema/ServerInfo.h"
#include "sql/schema/SynonymInfo.h"
#include "sql/schema/TableInfo.h"
#include "sql/schema/TriggerInfo.h"
#include "sql/schema/UserTypeInfo.h"
#include "sql/schema/ViewInfo.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace Tarnwick::Sql::Schema {

// The immutable picture of one database as read from its catalogue. Nothing changes
// it once it is made, so it can be handed to any thread; a copy shares every list.
struct DatabaseSchema {
    // The server name the connection was opened with.
    QString Server;
    QString Database;
    DatabaseProperties Properties;
    Core::SharedList<SchemaInfo> Schemas;
    Core::SharedList<TableInfo> Tables;
    Core::SharedList<ViewInfo> Views;
    // Functions and procedures.
    Core::SharedList<RoutineInfo> Routines;
    Core::SharedList<TriggerInfo> Triggers;
    Core::SharedList<UserTypeInfo> UserTypes;
    Core::SharedList<SequenceInfo> Sequences;
    Core::SharedList<SynonymInfo> Synonyms;
    Core::SharedList<PrincipalInfo> Principals;
    Core::SharedList<PermissionInfo> Permissions;
    Core::SharedList<DependencyInfo> Dependencies;

    // Set after construction: absent when the server query gave no row or failed.
    std::optional<::Tarnwick::Sql::Schema::ServerInfo> ServerInfo;

    // The dependencies whose Referencing equals the full name, ordinally, in list order.
    QList<DependencyInfo> Uses(QStringView fullName) const;

    QString ToString() const;
    friend bool operator==(const DatabaseSchema&, const DatabaseSchema&) = default;
    friend size_t qHash(const DatabaseSchema& r, size_t seed = 0) noexcept
    {
        return Detail::HashMembers(seed, r.Server, r.Database, r.Properties, r.Schemas, r.Tables, r.Views,
                                   r.Routines, r.Triggers, r.UserTypes, r.Sequences, r.Synonyms, r.Principals,
                                   r.Permissions, r.Dependencies, r.ServerInfo);
    }
};

} // namespace Tarnwick::Sql::Schema
