#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

// ---- schemas and principals ----
void CreateSchema(Catalogue& m, Cursor& c)
{
    const QString name = c.Name();
    c.Expect(u"AUTHORIZATION");
    const QString owner = c.Name();
    if (m.SchemaIndex(name) >= 0)
        Fail(QStringLiteral("Schema ") + name + QStringLiteral(" exists already."));
    if (!m.PrincipalExists(owner))
        Fail(QStringLiteral("The owner ") + owner + QStringLiteral(" of schema ") + name + QStringLiteral(" does not exist."));
    m.Schemas.append(SchemaInfo{name, owner, std::nullopt, {}});
    m.Shapes.insert(QStringLiteral("CREATE SCHEMA"));
}

void AlterAuthorization(Catalogue& m, Cursor& c)
{
    c.Expect(u"ON");
    c.Expect(u"SCHEMA");
    c.ExpectSymbol(u':');
    c.ExpectSymbol(u':');
    const QString name = c.Name();
    c.Expect(u"TO");
    const QString owner = c.Name();
    const int i = m.SchemaIndex(name);
    if (i < 0)
        Fail(QStringLiteral("Schema ") + name + QStringLiteral(" does not exist."));
    if (!m.PrincipalExists(owner))
        Fail(QStringLiteral("The new owner ") + owner + QStringLiteral(" does not exist."));
    m.Schemas[i].Owner = owner;
    m.Shapes.insert(QStringLiteral("ALTER AUTHORIZATION ON SCHEMA"));
}

void CreateRole(Catalogue& m, Cursor& c)
{
    const QString name = c.Name();
    if (m.PrincipalExists(name))
        Fail(QStringLiteral("Principal ") + name + QStringLiteral(" exists already."));
    PrincipalInfo role;
    role.Name = name;
    role.Type = QStringLiteral("DATABASE_ROLE");
    const PrincipalInfo* known = m.Known(name);
    role.AuthenticationType = known && known->IsRole() ? known->AuthenticationType : QStringLiteral("NONE");
    m.Principals.append(role);
    m.Shapes.insert(QStringLiteral("CREATE ROLE"));
}

void CreateUser(Catalogue& m, Cursor& c)
{
    PrincipalInfo user;
    user.Name = c.Name();
    if (m.PrincipalExists(user.Name))
        Fail(QStringLiteral("Principal ") + user.Name + QStringLiteral(" exists already."));
    const PrincipalInfo* known = m.Known(user.Name);
    QString shape;
    QStringList types;
    if (c.Word(u"FOR")) {
        c.Expect(u"LOGIN");
        user.Login = c.Name();
        shape = QStringLiteral("CREATE USER FOR LOGIN");
        types = {QStringLiteral("SQL_USER"), QStringLiteral("WINDOWS_USER"), QStringLiteral("WINDOWS_GROUP")};
    } else if (c.Word(u"FROM")) {
        if (c.Word(u"LOGIN")) {
            user.Login = c.Name();
            shape = QStringLiteral("CREATE USER FROM LOGIN");
        } else {
            c.Expect(u"EXTERNAL");
            c.Expect(u"PROVIDER");
            shape = QStringLiteral("CREATE USER FROM EXTERNAL PROVIDER");
        }
        types = {QStringLiteral("EXTERNAL_USER"), QStringLiteral("EXTERNAL_GROUP")};
    } else if (c.Word(u"WITHOUT")) {
        c.Expect(u"LOGIN");
        shape = QStringLiteral("CREATE USER WITHOUT LOGIN");
        types = {QStringLiteral("SQL_USER")};
    } else {
        shape = QStringLiteral("CREATE USER (Windows)");
        types = {QStringLiteral("WINDOWS_USER"), QStringLiteral("WINDOWS_GROUP")};
    }
    if (c.Word(u"WITH")) {
        c.Expect(u"DEFAULT_SCHEMA");
        c.ExpectSymbol(u'=');
        user.DefaultSchema = c.Name();
    }
    if (!known || !types.contains(known->Type))
        Fail(QStringLiteral("The server does not know how to make user ") + user.Name + QStringLiteral(" with ") + shape + u'.');
    user.Type = known->Type;
    user.AuthenticationType = known->AuthenticationType;
    m.Principals.append(user);
    m.Shapes.insert(shape);
}

void AlterUser(Catalogue& m, Cursor& c)
{
    const QString name = c.Name();
    const int i = m.PrincipalIndex(name);
    if (i < 0 || m.Principals[i].IsRole())
        Fail(QStringLiteral("User ") + name + QStringLiteral(" does not exist."));
    c.Expect(u"WITH");
    if (c.Word(u"LOGIN")) {
        c.ExpectSymbol(u'=');
        m.Principals[i].Login = c.Name();
        m.Shapes.insert(QStringLiteral("ALTER USER WITH LOGIN"));
        return;
    }
    c.Expect(u"DEFAULT_SCHEMA");
    c.ExpectSymbol(u'=');
    m.Principals[i].DefaultSchema = c.Name();
    m.Shapes.insert(QStringLiteral("ALTER USER WITH DEFAULT_SCHEMA"));
}

void SetMembership(Catalogue& m, const QString& role, const QString& member, bool add)
{
    const int r = m.PrincipalIndex(role);
    const int p = m.PrincipalIndex(member);
    if (add && p < 0)
        return;
    if (r >= 0)
        Edit(m.Principals[r].Members, [&](QList<QString>& l) {
            l.removeIf([&](const QString& x) { return m.Eq(x, member); });
            if (add)
                l.append(m.Principals[p].Name);
        });
    if (p >= 0)
        Edit(m.Principals[p].MemberOf, [&](QList<QString>& l) {
            l.removeIf([&](const QString& x) { return m.Eq(x, role); });
            if (add)
                l.append(r >= 0 ? m.Principals[r].Name : role);
        });
}

void AlterRole(Catalogue& m, Cursor& c)
{
    const QString role = c.Name();
    const bool add = c.Word(u"ADD");
    if (!add)
        c.Expect(u"DROP");
    c.Expect(u"MEMBER");
    const QString member = c.Name();
    const int r = m.PrincipalIndex(role);
    if (!(r >= 0 ? m.Principals[r].IsRole() : IsFixedRole(role)))
        Fail(QStringLiteral("Role ") + role + QStringLiteral(" does not exist."));
    if (m.PrincipalIndex(member) < 0)
        Fail(QStringLiteral("Member ") + member + QStringLiteral(" does not exist."));
    if (m.Eq(role, member))
        Fail(QStringLiteral("Role ") + role + QStringLiteral(" can not be a member of itself."));
    SetMembership(m, role, member, add);
    m.Shapes.insert(add ? QStringLiteral("ALTER ROLE ADD MEMBER") : QStringLiteral("ALTER ROLE DROP MEMBER"));
}

// ---- permissions ----
void Permission(Catalogue& m, Cursor& c)
{
    QString state = c.Word(u"GRANT") ? QStringLiteral("GRANT") : c.Word(u"DENY") ? QStringLiteral("DENY") : QString();
    const bool revoke = state.isEmpty();
    if (revoke)
        c.Expect(u"REVOKE");
    PermissionInfo p;
    p.Permission = c.WordsUntil({QStringLiteral("ON"), QStringLiteral("TO"), QStringLiteral("FROM")});
    p.Class = QStringLiteral("DATABASE");
    if (c.Word(u"ON")) {
        if (c.Word(u"SCHEMA")) {
            c.ExpectSymbol(u':');
            c.ExpectSymbol(u':');
            p.Class = QStringLiteral("SCHEMA");
            const int s = m.SchemaIndex(c.Name());
            if (s < 0)
                Fail(QStringLiteral("The schema of a permission does not exist."));
            p.Target = m.Schemas[s].Name;
        } else {
            c.Expect(u"OBJECT");
            c.ExpectSymbol(u':');
            c.ExpectSymbol(u':');
            p.Class = QStringLiteral("OBJECT_OR_COLUMN");
            const auto name = c.TwoPartName();
            p.Target = m.ObjectFullName(name);
            if (c.Symbol(u'(')) {
                p.Column = c.Name();
                c.ExpectSymbol(u')');
                const int t = m.IndexOf(m.Tables, name.first, name.second);
                const int v = m.IndexOf(m.Views, name.first, name.second);
                const bool hasColumn = (t >= 0 && m.Column(m.Tables[t], *p.Column))
                    || (v >= 0 && std::any_of(m.Views[v].Columns.begin(), m.Views[v].Columns.end(),
                                              [&](const ColumnInfo& x) { return m.Eq(x.Name, *p.Column); }));
                if (!hasColumn)
                    Fail(QStringLiteral("A column permission names the missing column ") + *p.Column + u'.');
            }
        }
    }
    if (revoke)
        c.Expect(u"FROM");
    else
        c.Expect(u"TO");
    p.Grantee = c.Name();
    if (!m.PrincipalExists(p.Grantee))
        Fail(QStringLiteral("The grantee ") + p.Grantee + QStringLiteral(" does not exist."));
    if (const int g = m.PrincipalIndex(p.Grantee); g >= 0)
        p.Grantee = m.Principals[g].Name;
    if (!revoke && c.Word(u"WITH")) {
        c.Expect(u"GRANT");
        c.Expect(u"OPTION");
        if (state != u"GRANT")
            Fail(QStringLiteral("Only a grant carries WITH GRANT OPTION."));
        state = QStringLiteral("GRANT_WITH_GRANT_OPTION");
    }
    if (revoke)
        c.Word(u"CASCADE");
    p.State = state;
    const auto same = [&](const PermissionInfo& x) {
        return m.Eq(x.Grantee, p.Grantee) && Ci::Equals(x.Permission, p.Permission) && x.Class == p.Class
            && x.Target.has_value() == p.Target.has_value() && (!x.Target || m.Eq(*x.Target, *p.Target))
            && x.Column.has_value() == p.Column.has_value() && (!x.Column || m.Eq(*x.Column, *p.Column));
    };
    const auto at = std::find_if(m.Permissions.begin(), m.Permissions.end(), same);
    if (revoke) {
        if (at != m.Permissions.end())
            m.Permissions.erase(at);
    } else if (at != m.Permissions.end()) {
        at->State = p.State;
    } else {
        m.Permissions.append(p);
    }
    m.Shapes.insert((revoke ? QStringLiteral("REVOKE") : state.left(state.indexOf(u'_') < 0 ? state.size() : state.indexOf(u'_')))
                  + QStringLiteral(" ON ") + p.Class);
}

} // namespace Tarnwick::Testing::ModelExecution
