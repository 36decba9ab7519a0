#include "sql/schema/ObjectScript.h"
#include "support/schema/SchemaBuilder.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Schema;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Testing::Lines;
using Tarnwick::Testing::S;

namespace {

const QString DatabaseCollation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

} // namespace

TEST(ObjectScript, TypesSequencesSynonymsSchemas)
{
    struct Case {
        const char* what;
        QString script;
        const char* expected;
    };
    const Case cases[] = {
        {"alias type allowing null", ObjectScript::Type(AliasType("dbo", "Name", "nvarchar(50)"), DatabaseCollation),
         "CREATE TYPE [dbo].[Name] FROM nvarchar(50) NULL\nGO\n"},
        {"alias type not null", ObjectScript::Type(AliasType("dbo", "Code", "char(3)").Null(false), DatabaseCollation),
         "CREATE TYPE [dbo].[Code] FROM char(3) NOT NULL\nGO\n"},
        {"table type",
         ObjectScript::Type(TableType("dbo", "Ids",
                                      {Column("Id"), Column("Name", "nvarchar(20)")
                                                         .Null()
                                                         .Collate(QStringLiteral("Latin1_General_BIN2"))}),
                            DatabaseCollation),
         "-- Keys, defaults, checks and indexes of a table type are not scripted\n"
         "CREATE TYPE [dbo].[Ids] AS TABLE\n(\n    [Id] int NOT NULL,\n"
         "    [Name] nvarchar(20) COLLATE Latin1_General_BIN2 NULL\n)\nGO\n"},
        {"sequence with the default cache", ObjectScript::Sequence(Sequence("dbo", "S")),
         "CREATE SEQUENCE [dbo].[S]\n    AS bigint\n    START WITH 1\n    INCREMENT BY 1\n"
         "    MINVALUE -9223372036854775808\n    MAXVALUE 9223372036854775807\n    NO CYCLE\nGO\n"},
        {"cycling sequence with a cache size",
         ObjectScript::Sequence(
             Sequence("app", "Ticket", "int").Start("10").Increment("-2").Range("0", "100").Cycle().Cache("50")),
         "CREATE SEQUENCE [app].[Ticket]\n    AS int\n    START WITH 10\n    INCREMENT BY -2\n    MINVALUE 0\n"
         "    MAXVALUE 100\n    CYCLE\n    CACHE 50\nGO\n"},
        {"sequence without a cache", ObjectScript::Sequence(Sequence("dbo", "S", "tinyint").Cache("NO CACHE")),
         "CREATE SEQUENCE [dbo].[S]\n    AS tinyint\n    START WITH 1\n    INCREMENT BY 1\n"
         "    MINVALUE -9223372036854775808\n    MAXVALUE 9223372036854775807\n    NO CYCLE\n    NO CACHE\nGO\n"},
        {"synonym target as stored", ObjectScript::Synonym(Synonym("dbo", "Cust", "[Other].[dbo].[Customer]")),
         "CREATE SYNONYM [dbo].[Cust] FOR [Other].[dbo].[Customer]\nGO\n"},
        {"dbo schema", ObjectScript::Schema(SchemaNamed("dbo", "someone")), "-- The dbo schema is in every database\n"},
        {"DBO is another schema", ObjectScript::Schema(SchemaNamed("DBO", "owner")),
         "CREATE SCHEMA [DBO] AUTHORIZATION [owner]\nGO\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(c.script), c.expected) << c.what;
}

TEST(ObjectScript, CreatePrincipal)
{
    const std::optional<QString> none;
    const std::optional<QString> s = QStringLiteral("s");
    struct Case {
        const char* type;
        std::optional<QString> authentication;
        std::optional<QString> login;
        std::optional<QString> defaultSchema;
        const char* expected;
    };
    const Case cases[] = {
        {"DATABASE_ROLE", QStringLiteral("NONE"), none, s, "CREATE ROLE [p]\nGO\n"},
        {"APPLICATION_ROLE", QStringLiteral("NONE"), none, none,
         "-- An application role has a password, which is never scripted\n"
         "-- CREATE APPLICATION ROLE [p] WITH PASSWORD = N'...'\n"},
        {"APPLICATION_ROLE", QStringLiteral("NONE"), none, s,
         "-- An application role has a password, which is never scripted\n"
         "-- CREATE APPLICATION ROLE [p] WITH PASSWORD = N'...', DEFAULT_SCHEMA = [s]\n"},
        {"EXTERNAL_USER", QStringLiteral("INSTANCE"), QStringLiteral("L"), s,
         "CREATE USER [p] FROM LOGIN [L] WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"EXTERNAL_GROUP", QStringLiteral("INSTANCE"), none, none, "CREATE USER [p] FROM EXTERNAL PROVIDER\nGO\n"},
        {"EXTERNAL_USER", QStringLiteral("EXTERNAL"), QStringLiteral("L"), s,
         "CREATE USER [p] FROM EXTERNAL PROVIDER WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"WINDOWS_USER", QStringLiteral("WINDOWS"), none, s, "CREATE USER [p] WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"WINDOWS_GROUP", QStringLiteral("WINDOWS"), QStringLiteral("P"), none, "CREATE USER [p]\nGO\n"},
        // A Windows user mapped to a login of another name must name it.
        {"WINDOWS_USER", QStringLiteral("WINDOWS"), QStringLiteral("CORP\\ann"), s,
         "CREATE USER [p] FOR LOGIN [CORP\\ann] WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"WINDOWS_GROUP", QStringLiteral("INSTANCE"), QStringLiteral("CORP\\g"), none,
         "CREATE USER [p] FOR LOGIN [CORP\\g]\nGO\n"},
        {"WINDOWS_USER", none, none, none,
         "-- SQL Server did not say which login this user maps to, so the user's own name is used\n"
         "CREATE USER [p] FOR LOGIN [p]\nGO\n"},
        {"SQL_USER", QStringLiteral("INSTANCE"), QStringLiteral("L"), s,
         "CREATE USER [p] FOR LOGIN [L] WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"SQL_USER", QStringLiteral("INSTANCE"), none, s,
         "-- SQL Server did not say which login this user maps to, so the user's own name is used\n"
         "CREATE USER [p] FOR LOGIN [p] WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"SQL_USER", QStringLiteral("DATABASE"), none, s,
         "-- A contained user with a password, which is never scripted\n"
         "-- CREATE USER [p] WITH PASSWORD = N'...', DEFAULT_SCHEMA = [s]\n"},
        {"SQL_USER", QStringLiteral("NONE"), none, none, "CREATE USER [p] WITHOUT LOGIN\nGO\n"},
        {"SQL_USER", none, QStringLiteral("L"), s, "CREATE USER [p] WITHOUT LOGIN WITH DEFAULT_SCHEMA = [s]\nGO\n"},
        {"CERTIFICATE_MAPPED_USER", QStringLiteral("NONE"), none, s,
         "-- [p] is mapped to a certificate or asymmetric key, which is not scripted\n"},
        {"ASYMMETRIC_KEY_MAPPED_USER", none, none, none,
         "-- [p] is mapped to a certificate or asymmetric key, which is not scripted\n"},
        {"sql_user", QStringLiteral("INSTANCE"), QStringLiteral("L"), none,
         "-- [p] is mapped to a certificate or asymmetric key, which is not scripted\n"},
    };
    for (const Case& c : cases) {
        const PrincipalInfo principal =
            Principal("p", QString::fromUtf8(c.type), c.authentication).Login(c.login).DefaultSchema(c.defaultSchema);
        EXPECT_EQ(S(ObjectScript::Create(principal)), c.expected)
            << c.type << " / " << S(c.authentication.value_or("null")) << " / " << S(c.login.value_or("null"));
    }
}

TEST(ObjectScript, PrincipalGoldenText)
{
    const PrincipalInfo user = SqlUser("u", QStringLiteral("L")).DefaultSchema(QStringLiteral("dbo")).MemberOf(
        {"db_datareader"});
    const QList<PermissionInfo> permissions{
        Grant("u", "EXECUTE").OnSchema("app"),
        Grant("other", "SELECT").OnObject("dbo.T"),
        Deny("u", "DELETE").OnObject("dbo.T"),
    };
    EXPECT_EQ(Lines(ObjectScript::Principal(user, permissions, {"dbo", "app"})),
              (std::vector<std::string>{
                  "CREATE USER [u] FOR LOGIN [L] WITH DEFAULT_SCHEMA = [dbo]",
                  "GO",
                  "ALTER ROLE [db_datareader] ADD MEMBER [u]",
                  "GO",
                  "GRANT EXECUTE ON SCHEMA::[app] TO [u]",
                  "DENY DELETE ON OBJECT::[dbo].[T] TO [u]",
                  "GO",
              }));
}

TEST(ObjectScript, PrincipalBatches)
{
    const PrincipalInfo role = Role("r").MemberOf({"parent1", "parent2"}).Members({"m"});
    const QList<PermissionInfo> permissions{
        Grant("r", "SELECT").OnSchema("sales"),
        Grant("R", "INSERT").OnSchema("sales"),
        Grant("r", "CONNECT"),
        Grant("r", "UPDATE").OnObject("sales.Order", QStringLiteral("Note")),
    };
    EXPECT_EQ(Lines(ObjectScript::Principal(role, permissions, {"sales"})),
              (std::vector<std::string>{
                  "CREATE ROLE [r]",
                  "GO",
                  "ALTER ROLE [parent1] ADD MEMBER [r]",
                  "ALTER ROLE [parent2] ADD MEMBER [r]",
                  "ALTER ROLE [r] ADD MEMBER [m]",
                  "GO",
                  "GRANT SELECT ON SCHEMA::[sales] TO [r]",
                  "GRANT CONNECT TO [r]",
                  "GRANT UPDATE ON OBJECT::[sales].[Order] ([Note]) TO [r]",
                  "GO",
              }));

    EXPECT_EQ(S(ObjectScript::Principal(Role("lonely"), QList<PermissionInfo>{}, {})), "CREATE ROLE [lonely]\nGO\n");
    const PrincipalInfo dbo = SqlUser("dbo", QStringLiteral("sa")).MemberOf({"db_owner"});
    EXPECT_EQ(S(ObjectScript::Principal(dbo, QList<PermissionInfo>{Grant("dbo", "CONNECT")}, {})),
              "-- The dbo user is in every database\n");
}

TEST(ObjectScript, GrantsAndRevokes)
{
    struct Case {
        PermissionInfo permission;
        const char* grant;
        const char* revoke;
    };
    const Case cases[] = {
        {Grant("u", "SELECT").OnObject("dbo.T", QStringLiteral("c")).WithGrantOption(),
         "GRANT SELECT ON OBJECT::[dbo].[T] ([c]) TO [u] WITH GRANT OPTION",
         "REVOKE SELECT ON OBJECT::[dbo].[T] ([c]) FROM [u] CASCADE"},
        {Deny("u", "CREATE TABLE"), "DENY CREATE TABLE TO [u]", "REVOKE CREATE TABLE FROM [u]"},
        {Grant("u", "EXECUTE").OnSchema("sales"), "GRANT EXECUTE ON SCHEMA::[sales] TO [u]",
         "REVOKE EXECUTE ON SCHEMA::[sales] FROM [u]"},
        {Grant("u", "SELECT").OnObject("a.b.c"), "GRANT SELECT ON OBJECT::[a.b].[c] TO [u]",
         "REVOKE SELECT ON OBJECT::[a.b].[c] FROM [u]"},
        // A schema permission without a target and a database permission with one have no
        // schema clause to write.
        {Grant("u", "ALTER").With([](PermissionInfo& p) { p.Class = QStringLiteral("SCHEMA"); }), "GRANT ALTER TO [u]",
         "REVOKE ALTER FROM [u]"},
        {Grant("u", "CONNECT").With([](PermissionInfo& p) { p.Target = QStringLiteral("x"); }), "GRANT CONNECT TO [u]",
         "REVOKE CONNECT FROM [u]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(ObjectScript::Grant(c.permission, {"a", "a.b", "dbo"})), c.grant);
        EXPECT_EQ(S(ObjectScript::Revoke(c.permission, {"a", "a.b", "dbo"})), c.revoke);
    }
}

TEST(ObjectScript, SplitTarget)
{
    struct Case {
        const char* target;
        QStringList schemaNames;
        const char* schema;
        const char* object;
    };
    const Case cases[] = {
        {"a.b.c", {"a", "a.b"}, "a.b", "c"},
        {"a.b.c", {"a.b", "a"}, "a.b", "c"},
        {"a.b.c", {}, "a", "b.c"},
        {"a.b.c", {"x", "A.B"}, "a", "b.c"},
        {"T", {"dbo"}, "dbo", "T"},
        {"a.", {"a"}, "a", ""},
        {"a.x", {"a"}, "a", "x"},
        {"ab.x", {"a"}, "ab", "x"},
        {".x", {}, "", "x"},
    };
    for (const Case& c : cases) {
        const auto [schema, object] = ObjectScript::SplitTarget(QString::fromUtf8(c.target), c.schemaNames);
        EXPECT_EQ(S(schema), c.schema) << c.target;
        EXPECT_EQ(S(object), c.object) << c.target;
    }
}
