#include "sql/schema/ObjectScript.h"

#include "core/Text.h"
#include "sql/schema/ScriptSupport.h"
#include "sql/schema/TableScript.h"

namespace Tarnwick::Sql::Schema {

namespace {

const QString Batch = QStringLiteral("\nGO\n");

QString DefaultSchemaOption(const PrincipalInfo& principal)
{
    return principal.DefaultSchema ? QStringLiteral("DEFAULT_SCHEMA = ") + TableScript::Quote(*principal.DefaultSchema)
                                   : QString();
}

// The commented-out statement of a principal that needs a password to be created.
QString PasswordComment(const QString& why, const QString& statement, const QString& defaultSchemaOption)
{
    QString text = statement + QStringLiteral(" WITH PASSWORD = N'...'");
    if (!defaultSchemaOption.isEmpty())
        text += QStringLiteral(", ") + defaultSchemaOption;
    return why + QStringLiteral("\n-- ") + Detail::InComment(text) + u'\n';
}

} // namespace

QString ObjectScript::Type(const UserTypeInfo& type, const std::optional<QString>& databaseCollation)
{
    const QString name = TableScript::QuoteName(type.Schema, type.Name);
    if (type.IsTableType) {
        QStringList columns;
        for (const ColumnInfo& column : type.Columns)
            columns.append(TableScript::ColumnLine(column, databaseCollation));
        return QStringLiteral("-- Keys, defaults, checks and indexes of a table type are not scripted\nCREATE TYPE ")
            + name + QStringLiteral(" AS TABLE\n(\n    ") + columns.join(QStringLiteral(",\n    "))
            + QStringLiteral("\n)\nGO\n");
    }
    return QStringLiteral("CREATE TYPE ") + name + QStringLiteral(" FROM ") + type.BaseType.value_or(QString())
        + (type.Nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL")) + Batch;
}

QString ObjectScript::Sequence(const SequenceInfo& sequence)
{
    QStringList clauses{
        QStringLiteral("AS ") + sequence.Type,
        QStringLiteral("START WITH ") + sequence.Start,
        QStringLiteral("INCREMENT BY ") + sequence.Increment,
        QStringLiteral("MINVALUE ") + sequence.Minimum,
        QStringLiteral("MAXVALUE ") + sequence.Maximum,
        sequence.IsCycling ? QStringLiteral("CYCLE") : QStringLiteral("NO CYCLE"),
    };
    if (sequence.Cache)
        clauses.append(*sequence.Cache == u"NO CACHE" ? QStringLiteral("NO CACHE")
                                                      : QStringLiteral("CACHE ") + *sequence.Cache);
    return QStringLiteral("CREATE SEQUENCE ") + TableScript::QuoteName(sequence.Schema, sequence.Name)
        + QStringLiteral("\n    ") + clauses.join(QStringLiteral("\n    ")) + Batch;
}

QString ObjectScript::Synonym(const SynonymInfo& synonym)
{
    return QStringLiteral("CREATE SYNONYM ") + TableScript::QuoteName(synonym.Schema, synonym.Name)
        + QStringLiteral(" FOR ") + synonym.Target + Batch;
}

QString ObjectScript::Schema(const SchemaInfo& schema)
{
    if (schema.Name == u"dbo")
        return QStringLiteral("-- The dbo schema is in every database\n");
    return QStringLiteral("CREATE SCHEMA ") + TableScript::Quote(schema.Name) + QStringLiteral(" AUTHORIZATION ")
        + TableScript::Quote(schema.Owner) + Batch;
}

QString ObjectScript::Principal(const PrincipalInfo& principal, const QList<PermissionInfo>& permissions,
                                const QStringList& schemaNames)
{
    if (principal.Name == u"dbo")
        return QStringLiteral("-- The dbo user is in every database\n");
    QList<PermissionInfo> own;
    for (const PermissionInfo& permission : permissions)
        if (permission.Grantee == principal.Name)
            own.append(permission);
    return Create(principal) + Memberships(principal) + Grants(own, schemaNames);
}

QString ObjectScript::Create(const PrincipalInfo& principal)
{
    const QString quotedName = TableScript::Quote(principal.Name);
    const QString defaultSchema = DefaultSchemaOption(principal);
    const QString withClause = defaultSchema.isEmpty() ? QString() : QStringLiteral(" WITH ") + defaultSchema;
    const QString& type = principal.Type;
    const QString authentication = principal.AuthenticationType.value_or(QString());
    const bool knownAuthentication = principal.AuthenticationType.has_value();

    if (type == u"DATABASE_ROLE")
        return QStringLiteral("CREATE ROLE ") + quotedName + Batch;
    if (type == u"APPLICATION_ROLE")
        return PasswordComment(QStringLiteral("-- An application role has a password, which is never scripted"),
                               QStringLiteral("CREATE APPLICATION ROLE ") + quotedName, defaultSchema);
    if (type == u"EXTERNAL_USER" || type == u"EXTERNAL_GROUP") {
        if (knownAuthentication && authentication == u"INSTANCE" && principal.Login)
            return QStringLiteral("CREATE USER ") + quotedName + QStringLiteral(" FROM LOGIN ")
                + TableScript::Quote(*principal.Login) + withClause + Batch;
        return QStringLiteral("CREATE USER ") + quotedName + QStringLiteral(" FROM EXTERNAL PROVIDER") + withClause
            + Batch;
    }
    if (type == u"WINDOWS_USER" || type == u"WINDOWS_GROUP") {
        // A plain CREATE USER looks for a Windows account of the user's own name; a
        // user mapped to a login of another name must name that login.
        const bool ownLogin = !principal.Login || Core::OrdinalIgnoreCase::Equals(*principal.Login, principal.Name);
        if (knownAuthentication && authentication == u"WINDOWS" && ownLogin)
            return QStringLiteral("CREATE USER ") + quotedName + withClause + Batch;
        return ForLogin(principal, quotedName, withClause);
    }
    if (type == u"SQL_USER") {
        if (knownAuthentication && authentication == u"DATABASE")
            return PasswordComment(QStringLiteral("-- A contained user with a password, which is never scripted"),
                                   QStringLiteral("CREATE USER ") + quotedName, defaultSchema);
        if (knownAuthentication && authentication == u"INSTANCE")
            return ForLogin(principal, quotedName, withClause);
        return QStringLiteral("CREATE USER ") + quotedName + QStringLiteral(" WITHOUT LOGIN") + withClause + Batch;
    }
    return QStringLiteral("-- ") + Detail::InComment(quotedName)
        + QStringLiteral(" is mapped to a certificate or asymmetric key, which is not scripted\n");
}

QString ObjectScript::ForLogin(const PrincipalInfo& principal, const QString& quotedName, const QString& withClause)
{
    if (principal.Login)
        return QStringLiteral("CREATE USER ") + quotedName + QStringLiteral(" FOR LOGIN ")
            + TableScript::Quote(*principal.Login) + withClause + Batch;
    return QStringLiteral("-- SQL Server did not say which login this user maps to, so the user's own name is used\n"
                          "CREATE USER ")
        + quotedName + QStringLiteral(" FOR LOGIN ") + quotedName + withClause + Batch;
}

QString ObjectScript::Memberships(const PrincipalInfo& principal)
{
    const QString quotedName = TableScript::Quote(principal.Name);
    QStringList lines;
    for (const QString& role : principal.MemberOf)
        lines.append(QStringLiteral("ALTER ROLE ") + TableScript::Quote(role) + QStringLiteral(" ADD MEMBER ")
                     + quotedName);
    for (const QString& member : principal.Members)
        lines.append(QStringLiteral("ALTER ROLE ") + quotedName + QStringLiteral(" ADD MEMBER ")
                     + TableScript::Quote(member));
    return lines.isEmpty() ? QString() : lines.join(u'\n') + Batch;
}

QString ObjectScript::Grants(const QList<PermissionInfo>& permissions, const QStringList& schemaNames)
{
    QStringList lines;
    for (const PermissionInfo& permission : permissions)
        lines.append(Grant(permission, schemaNames));
    return lines.isEmpty() ? QString() : lines.join(u'\n') + Batch;
}

QString ObjectScript::Grant(const PermissionInfo& permission, const QStringList& schemaNames)
{
    const bool withGrantOption = permission.State == u"GRANT_WITH_GRANT_OPTION";
    QString statement = (withGrantOption ? QStringLiteral("GRANT") : permission.State) + u' ' + permission.Permission
        + On(permission, schemaNames) + QStringLiteral(" TO ") + TableScript::Quote(permission.Grantee);
    if (withGrantOption)
        statement += QStringLiteral(" WITH GRANT OPTION");
    return statement;
}

QString ObjectScript::Revoke(const PermissionInfo& permission, const QStringList& schemaNames)
{
    QString statement = QStringLiteral("REVOKE ") + permission.Permission + On(permission, schemaNames)
        + QStringLiteral(" FROM ") + TableScript::Quote(permission.Grantee);
    if (permission.State == u"GRANT_WITH_GRANT_OPTION")
        statement += QStringLiteral(" CASCADE");
    return statement;
}

QString ObjectScript::On(const PermissionInfo& permission, const QStringList& schemaNames)
{
    if (!permission.Target)
        return QString();
    if (permission.Class == u"SCHEMA")
        return QStringLiteral(" ON SCHEMA::") + TableScript::Quote(*permission.Target);
    if (permission.Class == u"DATABASE")
        return QString();
    const auto [schema, object] = SplitTarget(*permission.Target, schemaNames);
    QString clause = QStringLiteral(" ON OBJECT::") + TableScript::QuoteName(schema, object);
    if (permission.Column)
        clause += QStringLiteral(" (") + TableScript::Quote(*permission.Column) + u')';
    return clause;
}

std::pair<QString, QString> ObjectScript::SplitTarget(const QString& target, const QStringList& schemaNames)
{
    const QString* chosen = nullptr;
    for (const QString& name : schemaNames) {
        if (name.size() > target.size() - 2 || !target.startsWith(name) || target[name.size()] != u'.')
            continue;
        if (!chosen || name.size() > chosen->size())
            chosen = &name;
    }
    if (chosen)
        return {*chosen, target.mid(chosen->size() + 1)};
    const qsizetype point = target.indexOf(u'.');
    if (point < 0)
        return {QStringLiteral("dbo"), target};
    return {target.left(point), target.mid(point + 1)};
}

} // namespace Tarnwick::Sql::Schema
