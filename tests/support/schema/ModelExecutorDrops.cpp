#include "support/schema/ModelExecutorHandlers.h"

namespace Tarnwick::Testing::ModelExecution {

namespace {

void DropTable(Catalogue& m, const std::pair<QString, QString>& name, bool external);
void DropSchema(Catalogue& m, const QString& name);
void DropPrincipal(Catalogue& m, const QString& name, bool role);
void DropType(Catalogue& m, const std::pair<QString, QString>& name);
void DropCode(Catalogue& m, const std::pair<QString, QString>& name, const QString& keyword);
void DropTrigger(Catalogue& m, Cursor& c);

} // namespace

// ---- drops ----
void Drop(Catalogue& m, Cursor& c)
{
    if (c.Word(u"TABLE"))
        return DropTable(m, c.TwoPartName(), false);
    if (c.Word(u"EXTERNAL")) {
        c.Expect(u"TABLE");
        return DropTable(m, c.TwoPartName(), true);
    }
    if (c.Word(u"INDEX")) {
        const QString name = c.Name();
        c.Expect(u"ON");
        TableInfo& t = m.Table(c.TwoPartName());
        const IndexInfo* index = nullptr;
        for (const IndexInfo& i : t.Indexes)
            if (m.Eq(i.Name, name))
                index = &i;
        if (!index)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no index ") + name + u'.');
        if (index->IsPrimaryKey || index->IsUniqueConstraint)
            Fail(QStringLiteral("Index ") + name + QStringLiteral(" enforces a constraint, so DROP INDEX can not drop it."));
        if (index->IsUnique) {
            const QStringList pointing = m.KeysPointingTo(t, *index);
            if (!pointing.isEmpty())
                Fail(QStringLiteral("Cannot drop index ") + name + QStringLiteral(", since foreign key ")
                     + pointing.join(QStringLiteral(", ")) + QStringLiteral(" references it."));
        }
        Edit(t.Indexes, [&](QList<IndexInfo>& l) { l.removeIf([&](const IndexInfo& x) { return m.Eq(x.Name, name); }); });
        m.Shapes.insert(QStringLiteral("DROP INDEX"));
        return;
    }
    if (c.Word(u"STATISTICS")) {
        // DROP STATISTICS [schema].[table].[statistics]
        const QStringList parts = c.DottedName();
        if (parts.size() != 3)
            Fail(QStringLiteral("DROP STATISTICS names the table's schema, the table and the statistics."));
        TableInfo& t = m.Table({parts[0], parts[1]});
        bool found = false;
        Edit(t.Statistics, [&](QList<StatisticsInfo>& l) {
            found = l.removeIf([&](const StatisticsInfo& x) { return m.Eq(x.Name, parts[2]); }) > 0;
        });
        if (!found)
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" has no statistics ") + parts[2] + u'.');
        m.Shapes.insert(QStringLiteral("DROP STATISTICS"));
        return;
    }
    if (c.Word(u"SCHEMA"))
        return DropSchema(m, c.Name());
    if (c.Word(u"USER"))
        return DropPrincipal(m, c.Name(), false);
    if (c.Word(u"ROLE"))
        return DropPrincipal(m, c.Name(), true);
    if (c.Word(u"TYPE"))
        return DropType(m, c.TwoPartName());
    if (c.Word(u"SEQUENCE")) {
        const auto name = c.TwoPartName();
        const int i = m.IndexOf(m.Sequences, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Sequence ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        m.RequireNotUsedByTables(name.first, name.second, true, QStringLiteral("drop sequence"));
        m.RemoveObjectPermissions(m.Sequences[i].FullName());
        m.Sequences.removeAt(i);
        m.Shapes.insert(QStringLiteral("DROP SEQUENCE"));
        return;
    }
    if (c.Word(u"SYNONYM")) {
        const auto name = c.TwoPartName();
        const int i = m.IndexOf(m.Synonyms, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("Synonym ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
        m.RemoveObjectPermissions(m.Synonyms[i].FullName());
        m.Synonyms.removeAt(i);
        m.Shapes.insert(QStringLiteral("DROP SYNONYM"));
        return;
    }
    if (c.Word(u"VIEW"))
        return DropCode(m, c.TwoPartName(), QStringLiteral("VIEW"));
    if (c.Word(u"FUNCTION"))
        return DropCode(m, c.TwoPartName(), QStringLiteral("FUNCTION"));
    if (c.Word(u"PROCEDURE") || c.Word(u"PROC"))
        return DropCode(m, c.TwoPartName(), QStringLiteral("PROCEDURE"));
    if (c.Word(u"TRIGGER"))
        return DropTrigger(m, c);
    c.Unexpected(QStringLiteral("a kind of object to drop"));
}

void EnableTrigger(Catalogue& m, Cursor& c)
{
    const bool disable = c.Word(u"DISABLE");
    if (!disable)
        c.Expect(u"ENABLE");
    c.Expect(u"TRIGGER");
    const QStringList parts = c.DottedName();
    c.Expect(u"ON");
    std::optional<QString> schema;
    int i = -1;
    if (c.Word(u"DATABASE")) {
        if (parts.size() != 1)
            Fail(QStringLiteral("A database trigger has no schema."));
        i = m.TriggerIndex(std::nullopt, parts[0]);
    } else {
        const auto parent = c.TwoPartName();
        if (parts.size() != 2)
            Fail(QStringLiteral("A trigger on a table or view is named by its schema and name."));
        i = m.TriggerIndex(parts[0], parts[1]);
        if (i >= 0 && !(m.Triggers[i].Parent && m.EqName(parent.first, parent.second, *m.Triggers[i].Parent)))
            Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" is not on ") + parent.first + u'.' + parent.second + u'.');
    }
    if (i < 0)
        Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" does not exist."));
    m.Triggers[i].IsDisabled = disable;
    m.Shapes.insert(disable ? QStringLiteral("DISABLE TRIGGER") : QStringLiteral("ENABLE TRIGGER"));
}

namespace {

void DropTable(Catalogue& m, const std::pair<QString, QString>& name, bool external)
{
    const int i = m.IndexOf(m.Tables, name.first, name.second);
    if (i < 0)
        Fail(QStringLiteral("Table ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
    const TableInfo& t = m.Tables[i];
    if (external != t.External.has_value())
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is dropped with the wrong statement."));
    if (t.TemporalType == u"SYSTEM_VERSIONED_TEMPORAL_TABLE")
        Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is still system-versioned."));
    for (const TableInfo& other : m.Tables) {
        if (other.HistoryTable && m.EqName(t.Schema, t.Name, *other.HistoryTable))
            Fail(QStringLiteral("Table ") + t.FullName() + QStringLiteral(" is the history table of ") + other.FullName() + u'.');
        if (m.EqName(other.Schema, other.Name, t.FullName()))
            continue;
        for (const ForeignKeyInfo& f : other.ForeignKeys)
            if (m.Eq(f.ReferencedSchema, t.Schema) && m.Eq(f.ReferencedTable, t.Name))
                Fail(QStringLiteral("Cannot drop table ") + t.FullName() + QStringLiteral(", since foreign key ") + f.Name
                     + QStringLiteral(" of ") + other.FullName() + QStringLiteral(" references it."));
        for (const EdgeConstraintInfo& e : other.EdgeConstraints)
            for (const EdgeConnection& connection : e.Connections)
                if (m.EqName(t.Schema, t.Name, connection.FromFullName()) || m.EqName(t.Schema, t.Name, connection.ToFullName()))
                    Fail(QStringLiteral("Cannot drop table ") + t.FullName() + QStringLiteral(", since edge constraint ")
                         + e.Name + QStringLiteral(" of ") + other.FullName() + QStringLiteral(" connects it."));
    }
    m.RequireNotBound(t.Schema, t.Name, QStringLiteral("drop table"));
    const QString fullName = t.FullName();
    m.Triggers.removeIf([&](const TriggerInfo& x) { return x.Parent && m.Eq(*x.Parent, fullName); });
    m.RemoveObjectPermissions(fullName);
    m.Tables.removeAt(i);
    m.Shapes.insert(external ? QStringLiteral("DROP EXTERNAL TABLE") : QStringLiteral("DROP TABLE"));
}

void DropSchema(Catalogue& m, const QString& name)
{
    const int i = m.SchemaIndex(name);
    if (i < 0)
        Fail(QStringLiteral("Schema ") + name + QStringLiteral(" does not exist."));
    const auto holds = [&](const auto& items) {
        return std::any_of(items.begin(), items.end(), [&](const auto& x) { return m.Eq(x.Schema, name); });
    };
    if (holds(m.Tables) || holds(m.Views) || holds(m.Routines) || holds(m.UserTypes) || holds(m.Sequences) || holds(m.Synonyms))
        Fail(QStringLiteral("Schema ") + name + QStringLiteral(" is not empty, so it can not be dropped."));
    m.Permissions.removeIf([&](const PermissionInfo& p) { return p.Class == u"SCHEMA" && p.Target && m.Eq(*p.Target, name); });
    m.Schemas.removeAt(i);
    m.Shapes.insert(QStringLiteral("DROP SCHEMA"));
}

void DropPrincipal(Catalogue& m, const QString& name, bool role)
{
    const int i = m.PrincipalIndex(name);
    if (i < 0)
        Fail(QStringLiteral("Principal ") + name + QStringLiteral(" does not exist."));
    const PrincipalInfo p = m.Principals[i];
    if (p.IsRole() != role)
        Fail(QStringLiteral("Principal ") + name + QStringLiteral(" is dropped as the wrong kind."));
    for (const SchemaInfo& s : m.Schemas)
        if (m.Eq(s.Owner, name))
            Fail(QStringLiteral("Principal ") + name + QStringLiteral(" owns schema ") + s.Name
                 + QStringLiteral(", so it can not be dropped."));
    if (role && !p.Members.isEmpty())
        Fail(QStringLiteral("Role ") + name + QStringLiteral(" still has members (") + p.Members.List().join(QStringLiteral(", "))
             + QStringLiteral("), so it can not be dropped."));
    for (const QString& r : p.MemberOf)
        SetMembership(m, r, name, false);
    m.Principals.removeAt(m.PrincipalIndex(name));
    m.Permissions.removeIf([&](const PermissionInfo& x) { return m.Eq(x.Grantee, name); });
    m.Shapes.insert(role ? QStringLiteral("DROP ROLE") : QStringLiteral("DROP USER"));
}

void DropType(Catalogue& m, const std::pair<QString, QString>& name)
{
    const int i = m.IndexOf(m.UserTypes, name.first, name.second);
    if (i < 0)
        Fail(QStringLiteral("Type ") + name.first + u'.' + name.second + QStringLiteral(" does not exist."));
    const QString fullName = m.UserTypes[i].FullName();
    const auto usedBy = [&](const SharedList<ColumnInfo>& columns) {
        return std::any_of(columns.begin(), columns.end(), [&](const ColumnInfo& c) {
            if (!c.Type.contains(u'.') && !c.Type.startsWith(u'['))
                return false;
            Cursor type(c.Type);
            const QStringList parts = type.DottedName();
            return parts.size() == 2 && m.Eq(parts[0], m.UserTypes[i].Schema) && m.Eq(parts[1], m.UserTypes[i].Name);
        });
    };
    for (const TableInfo& t : m.Tables)
        if (usedBy(t.Columns))
            Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is used by a column of ") + t.FullName() + u'.');
    for (const UserTypeInfo& t : m.UserTypes)
        if (usedBy(t.Columns))
            Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is used by a column of type ") + t.FullName() + u'.');
    for (const DependencyInfo& d : m.Dependencies)
        if (d.ReferencedType == u"TYPE" && d.ReferencedSchema && m.Eq(*d.ReferencedSchema, name.first)
            && m.Eq(d.ReferencedName, name.second))
            Fail(QStringLiteral("Type ") + fullName + QStringLiteral(" is referenced by ") + d.Referencing + u'.');
    m.UserTypes.removeAt(i);
    m.Shapes.insert(QStringLiteral("DROP TYPE"));
}

void DropCode(Catalogue& m, const std::pair<QString, QString>& name, const QString& keyword)
{
    const QString fullName = name.first + u'.' + name.second;
    if (keyword == u"VIEW") {
        const int i = m.IndexOf(m.Views, name.first, name.second);
        if (i < 0)
            Fail(QStringLiteral("View ") + fullName + QStringLiteral(" does not exist."));
        m.RequireNotBound(name.first, name.second, QStringLiteral("drop view"));
        const QString actual = m.Views[i].FullName();
        m.Triggers.removeIf([&](const TriggerInfo& x) { return x.Parent && m.Eq(*x.Parent, actual); });
        m.Views.removeAt(i);
    } else {
        const int i = m.IndexOf(m.Routines, name.first, name.second);
        if (i < 0 || m.Routines[i].IsProcedure() != (keyword == u"PROCEDURE"))
            Fail(QStringLiteral("There is no ") + keyword.toLower() + u' ' + fullName + u'.');
        m.RequireNotBound(name.first, name.second, QStringLiteral("drop ") + keyword.toLower());
        m.RequireNotUsedByTables(name.first, name.second, false, QStringLiteral("drop ") + keyword.toLower());
        m.Routines.removeAt(i);
    }
    m.RemoveDependenciesOf(fullName);
    m.RemoveObjectPermissions(fullName);
    m.Shapes.insert(QStringLiteral("DROP ") + keyword);
}

void DropTrigger(Catalogue& m, Cursor& c)
{
    const QStringList parts = c.DottedName();
    std::optional<QString> schema;
    if (c.Word(u"ON")) {
        c.Expect(u"DATABASE");
        if (parts.size() != 1)
            Fail(QStringLiteral("A database trigger has no schema."));
    } else if (parts.size() == 2) {
        schema = parts[0];
    } else {
        Fail(QStringLiteral("A trigger on a table or view is dropped by its schema and name."));
    }
    const int i = m.TriggerIndex(schema, parts.back());
    if (i < 0)
        Fail(QStringLiteral("Trigger ") + parts.join(u'.') + QStringLiteral(" does not exist."));
    m.Triggers.removeAt(i);
    m.Shapes.insert(schema ? QStringLiteral("DROP TRIGGER") : QStringLiteral("DROP TRIGGER ON DATABASE"));
}

} // namespace

} // namespace Tarnwick::Testing::ModelExecution
