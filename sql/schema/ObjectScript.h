#pragma once

#include "sql/schema/PermissionInfo.h"
#include "sql/schema/PrincipalInfo.h"
#include "sql/schema/SchemaInfo.h"
#include "sql/schema/SequenceInfo.h"
#include "sql/schema/SynonymInfo.h"
#include "sql/schema/UserTypeInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace Tarnwick::Sql::Schema {

// Writes the T-SQL of the objects that have no definition text of their own in the
// catalogue: user types, sequences, synonyms, schemas, users and roles with their
// memberships, and permissions. It follows TableScript's text conventions. Passwords
// are never written: a user or role that needs one is written as comment lines whose
// statement carries the placeholder N'...'.
class ObjectScript {
public:
    ObjectScript() = delete;

    // The database collation reaches the column lines of a table type.
    static QString Type(const UserTypeInfo& type, const std::optional<QString>& databaseCollation);
    static QString Sequence(const SequenceInfo& sequence);
    static QString Synonym(const SynonymInfo& synonym);
    // A comment for the dbo schema, which every database has.
    static QString Schema(const SchemaInfo& schema);
    // The principal's creation, memberships and the grants of the given permissions
    // whose grantee it is. The schema names (every schema of the database) only serve
    // to split permission targets.
    static QString Principal(const PrincipalInfo& principal, const QList<PermissionInfo>& permissions,
                             const QStringList& schemaNames);
    static QString Principal(const PrincipalInfo& principal, const Core::SharedList<PermissionInfo>& permissions,
                             const QStringList& schemaNames)
    {
        return Principal(principal, permissions.List(), schemaNames);
    }
    // The statement that creates the user or role, or a comment when it cannot be
    // created from the model.
    static QString Create(const PrincipalInfo& principal);
    // One GRANT or DENY statement, without a batch end.
    static QString Grant(const PermissionInfo& permission, const QStringList& schemaNames);
    // One REVOKE statement, without a batch end.
    static QString Revoke(const PermissionInfo& permission, const QStringList& schemaNames);

    // The pieces the scripts above are made of.
    // ALTER ROLE lines for the principal's roles and members, as one batch; empty without any.
    static QString Memberships(const PrincipalInfo& principal);
    // The grants as one batch; empty without any.
    static QString Grants(const QList<PermissionInfo>& permissions, const QStringList& schemaNames);
    // CREATE USER ... FOR LOGIN, with the user's own name when the login is unknown.
    static QString ForLogin(const PrincipalInfo& principal, const QString& quotedName, const QString& withClause);
    // The ON clause of a permission; empty for a database permission.
    static QString On(const PermissionInfo& permission, const QStringList& schemaNames);
    // Splits an unbracketed full name into schema and object name. A schema name may
    // itself hold points, so the known schema names decide where the schema ends.
    static std::pair<QString, QString> SplitTarget(const QString& target, const QStringList& schemaNames);
};

} // namespace Tarnwick::Sql::Schema
