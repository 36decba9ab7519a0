#include "sql/schema/ObjectScript.h"
#include "sql/schema/SqlTypeNames.h"
#include "sql/schema/TableScript.h"
#include "support/schema/SchemaBuilder.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Schema;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Testing::S;

// Every name below holds "]", "'", a space and "%1". A name written without brackets
// shows up raw in the script; a name spliced in through QString::arg loses its "%1".
// Quoted, "x]' %1" becomes "[x]]' %1]", which never holds the raw name.

namespace {

QString Hostile(const char* stem)
{
    return QString::fromUtf8(stem) + QStringLiteral("]' %1");
}

void ExpectQuoted(const QString& script, const QStringList& names)
{
    for (const QString& name : names) {
        EXPECT_TRUE(script.contains(TableScript::Quote(name))) << S(name) << " not quoted in:\n" << S(script);
        EXPECT_FALSE(script.contains(name)) << S(name) << " written raw in:\n" << S(script);
    }
}

} // namespace

TEST(HostileNames, TableScript)
{
    const QString s = Hostile("s"), t = Hostile("t"), c = Hostile("c"), d = Hostile("d"), df = Hostile("df"),
                  pk = Hostile("pk"), uq = Hostile("uq"), ck = Hostile("ck"), fk = Hostile("fk"),
                  rs = Hostile("rs"), rt = Hostile("rt"), rc = Hostile("rc"), ix = Hostile("ix"),
                  inc = Hostile("inc"), key = Hostile("key"), ec = Hostile("ec"), ns = Hostile("ns"),
                  nt = Hostile("nt"), xi = Hostile("xi");
    const TableInfo table =
        Table(s, t)
            .Kind(TableKind::Edge)
            .Columns({Column(c).Identity(), Column(d, "nvarchar(10)").Default("(N'x')", df).Encrypted(Encryption(key)),
                      Column(inc, "int").Null()})
            .Indexes({PrimaryKey(pk, {c}), UniqueKey(uq, {d}),
                      Index(ix, {Desc(c), Include(inc)}).Unique(), Index(xi, {d}, "XML")})
            .Checks({Check(ck, "([x]>(0))").Disabled()})
            .EdgeConstraints({EdgeConstraint(ec, {Connection(ns, nt, s, t)}).Disabled()})
            .ForeignKeys({ForeignKey(fk, {c}, rs, rt, {rc}).Disabled()});

    ExpectQuoted(TableScript::Create(table, std::nullopt),
                 {s, t, c, d, df, pk, uq, ck, fk, rs, rt, rc, ix, inc, key, ec, ns, nt, xi});
    EXPECT_TRUE(TableScript::Create(table, std::nullopt)
                    .contains(u"CONSTRAINT [ec]]' %1] CONNECTION ([ns]]' %1].[nt]]' %1] TO [s]]' %1].[t]]' %1])"));
}

TEST(HostileNames, ExternalTable)
{
    const QString s = Hostile("s"), t = Hostile("t"), c = Hostile("c"), ds = Hostile("ds"), ff = Hostile("ff");
    const TableInfo table = Table(s, t)
                                .External(External(ds).FileFormat(ff).Location(Hostile("loc")).Remote(
                                    Hostile("rs"), Hostile("ro")))
                                .Columns({Column(c)});
    const QString script = TableScript::Create(table, std::nullopt);
    ExpectQuoted(script, {s, t, c, ds, ff});
    EXPECT_TRUE(script.contains(u"LOCATION = N'loc]'' %1', FILE_FORMAT")) << S(script);
    EXPECT_TRUE(script.contains(u"SCHEMA_NAME = N'rs]'' %1', OBJECT_NAME = N'ro]'' %1')")) << S(script);
}

TEST(HostileNames, ObjectScript)
{
    const QString s = Hostile("s"), n = Hostile("n"), owner = Hostile("owner"), c = Hostile("c");
    ExpectQuoted(ObjectScript::Schema(SchemaNamed(s, owner)), {s, owner});
    ExpectQuoted(ObjectScript::Type(AliasType(s, n, "int"), std::nullopt), {s, n});
    ExpectQuoted(ObjectScript::Type(TableType(s, n, {Column(c)}), std::nullopt), {s, n, c});
    ExpectQuoted(ObjectScript::Sequence(Sequence(s, n)), {s, n});
    ExpectQuoted(ObjectScript::Synonym(Synonym(s, n, "[x].[y]")), {s, n});
}

TEST(HostileNames, Principals)
{
    const QString u = Hostile("u"), login = Hostile("login"), schema = Hostile("schema"), role = Hostile("role"),
                  member = Hostile("member"), obj = Hostile("obj"), col = Hostile("col");
    const QString objectSchema = Hostile("os");
    const QList<PermissionInfo> permissions{
        Grant(u, "SELECT").OnObject(objectSchema + u'.' + obj, col).WithGrantOption(),
        Deny(u, "EXECUTE").OnSchema(schema),
        Grant(u, "CONNECT"),
    };
    const QStringList schemaNames{objectSchema, schema};

    const PrincipalInfo user = SqlUser(u, login).DefaultSchema(schema).MemberOf({role}).Members({member});
    ExpectQuoted(ObjectScript::Principal(user, permissions, schemaNames), {u, login, schema, role, member, obj, col,
                                                                           objectSchema});
    ExpectQuoted(ObjectScript::Revoke(permissions[0], schemaNames), {u, obj, col, objectSchema});

    for (const char* type : {"SQL_USER", "WINDOWS_USER", "EXTERNAL_USER", "DATABASE_ROLE", "APPLICATION_ROLE",
                             "CERTIFICATE_MAPPED_USER"}) {
        for (const std::optional<QString>& authentication :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("INSTANCE")),
              std::optional<QString>(QStringLiteral("DATABASE")), std::optional<QString>(QStringLiteral("WINDOWS"))}) {
            const QString script = ObjectScript::Create(
                Principal(u, QString::fromUtf8(type), authentication).DefaultSchema(schema));
            SCOPED_TRACE(type);
            ExpectQuoted(script, {u});
        }
    }
}

TEST(HostileNames, UserTypeNamesAreBracketed)
{
    const QString typeText = SqlTypeNames::Format(Hostile("t"), Hostile("s"), true, 4, 0, 0);
    EXPECT_EQ(S(typeText), "[s]]' %1].[t]]' %1]");
    EXPECT_EQ(S(TableScript::ColumnLine(Column("c", typeText), std::nullopt)), "[c] [s]]' %1].[t]]' %1] NOT NULL");
}

TEST(HostileNames, LineBreaksCannotEndACommentLine)
{
    const QString breakOut = QStringLiteral("x\r\nDROP TABLE [dbo].[T] --\n\u2028y");
    struct Case {
        const char* what;
        QString script;
        std::vector<const char*> lineStarts;
    };
    const Case cases[] = {
        {"index that is not scripted", TableScript::IndexStatement(QStringLiteral("[dbo].[T]"), Index(breakOut, {"a"}, "XML")),
         {"-- XML index [x  DROP TABLE [dbo]].[T]] --  y] is not scripted"}},
        {"history table",
         TableScript::Create(Table("dbo", "T").SystemVersioned(breakOut).Columns({Column("a")}), std::nullopt),
         {"-- System-versioned table with history in x  DROP", "CREATE TABLE [dbo].[T]", "(", "    [a]", ")", "GO"}},
        {"application role", ObjectScript::Create(Principal(breakOut, "APPLICATION_ROLE").DefaultSchema(breakOut)),
         {"-- An application role", "-- CREATE APPLICATION ROLE [x  DROP"}},
        {"contained user", ObjectScript::Create(Principal("u", "SQL_USER", QStringLiteral("DATABASE")).DefaultSchema(breakOut)),
         {"-- A contained user", "-- CREATE USER [u] WITH PASSWORD = N'...', DEFAULT_SCHEMA = [x  DROP"}},
        {"certificate user", ObjectScript::Create(Principal(breakOut, "CERTIFICATE_MAPPED_USER")), {"-- [x  DROP"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Tarnwick::Testing::Lines(c.script);
        ASSERT_EQ(lines.size(), c.lineStarts.size()) << c.what << ":\n" << S(c.script);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.lineStarts[i], 0), 0u) << c.what << ": " << lines[i];
    }
}
