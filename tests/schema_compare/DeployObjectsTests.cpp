// Schemas, users and roles, user types, sequences, synonyms and triggers.

#include "PlanPrinter.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

TEST(DeployObjects, ASchemaThatStillHoldsObjectsIsDroppedWithAWarning)
{
    const DatabaseSchema target = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("s"), SchemaNamed("old")})
                                      .Tables({Table("s", "t").Columns({Column("Id")})})
                                      .Triggers({DatabaseTrigger("audit")});
    const DeployPlan plan = PlanOf(Database(), target, {Pick(SchemaObjectKind::Schema, "s"), Pick(SchemaObjectKind::Schema, "old")});
    EXPECT_EQ(Print(plan),
              R"(== Drop schema old
DROP SCHEMA [old];
GO
== Drop schema s
DROP SCHEMA [s];
GO
)");
    EXPECT_EQ(Warnings(plan), "Schema s still holds objects that are not dropped, so dropping it will stop the deploy.\n");

    const DeployPlan withTable = PlanOf(Database(), target, {Pick(SchemaObjectKind::Schema, "s"), Pick(SchemaObjectKind::Table, "s.t")});
    EXPECT_EQ(Lines(Titles(withTable)), Lines({"Drop table s.t", "Drop schema s"}));
    EXPECT_EQ(Warnings(withTable), "Table s.t is dropped.\n");
}

TEST(DeployObjects, ASchemaWhoseOwnerTheTargetWillNotHaveIsOwnedByDbo)
{
    const DatabaseSchema source
        = Database().Schemas({SchemaNamed("dbo"), SchemaNamed("app", "ghost")}).Principals({SqlUser("ghost", "ghost")});
    const DeployPlan created = PlanOf(source, Database(), {Pick(SchemaObjectKind::Schema, "app")});
    EXPECT_EQ(Print(created), "== Create schema app\nCREATE SCHEMA [app] AUTHORIZATION [dbo];\nGO\n");
    EXPECT_EQ(Warnings(created), "Schema app is owned by ghost in the source, which the target will not have, so dbo owns it.\n");

    const DatabaseSchema target = Database().Schemas({SchemaNamed("dbo"), SchemaNamed("app", "dbo")});
    const DeployPlan kept = PlanOf(source, target, {Pick(SchemaObjectKind::Schema, "app")});
    EXPECT_TRUE(kept.IsEmpty());
    EXPECT_EQ(Warnings(kept), Warnings(created));

    // Chosen together, the owner is created first and owns the schema.
    const DeployPlan both = PlanOf(source, Database(), {Pick(SchemaObjectKind::Schema, "app"), Pick(SchemaObjectKind::User, "ghost")});
    EXPECT_EQ(Print(both),
              R"(== Create user ghost
CREATE USER [ghost] FOR LOGIN [ghost]
GO
== Create schema app
CREATE SCHEMA [app] AUTHORIZATION [ghost];
GO
)");
    EXPECT_EQ(Warnings(both), "User ghost is created for login ghost, which the target's server must have.\n");
}

TEST(DeployObjects, ARoleIsEmptiedOfItsRemainingMembersBeforeItIsDropped)
{
    const DatabaseSchema target = Database().Principals(
        {SqlUser("stays", "l1").MemberOf({"R"}), SqlUser("goes", "l2").MemberOf({"R"}), Role("R").Members({"stays", "goes"})});
    const DeployPlan plan = PlanOf(Database(), target, {Pick(SchemaObjectKind::Role, "R"), Pick(SchemaObjectKind::User, "goes")});
    EXPECT_EQ(Print(plan),
              R"(== Drop user goes
DROP USER [goes];
GO
== Drop role R
ALTER ROLE [R] DROP MEMBER [stays];
GO
DROP ROLE [R];
GO
)");
    EXPECT_TRUE(plan.Warnings.isEmpty());
}

TEST(DeployObjects, RolesThatHoldEachOtherLoseEveryMemberBeforeAnyIsDropped)
{
    // B is a member of A; dropping A first would fail while B is in it, and B's own
    // drop comes later. So every membership goes first.
    const DatabaseSchema target = Database().Principals({SqlUser("u1", "l1").MemberOf({"B"}), Role("A").Members({"B"}),
                                                         Role("B").MemberOf({"A"}).Members({"u1"})});
    const DeployPlan plan = PlanOf(Database(), target, {Pick(SchemaObjectKind::Role, "A"), Pick(SchemaObjectKind::Role, "B")});
    EXPECT_EQ(Print(plan),
              R"(== Remove the members of role A
ALTER ROLE [A] DROP MEMBER [B];
GO
== Remove the members of role B
ALTER ROLE [B] DROP MEMBER [u1];
GO
== Drop role A
DROP ROLE [A];
GO
== Drop role B
DROP ROLE [B];
GO
)");
}

TEST(DeployObjects, APrincipalThatOwnsASchemaIsDroppedAfterTheSchemaChangesOwner)
{
    const DatabaseSchema target = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("app", "old")})
                                      .Principals({SqlUser("old", "l1"), SqlUser("keeper", "l2")});
    const DatabaseSchema source = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("app", "keeper")})
                                      .Principals({SqlUser("keeper", "l2"), SqlUser("fresh", "l3")});

    const DeployPlan alone = PlanOf(source, target, {Pick(SchemaObjectKind::User, "old")});
    EXPECT_EQ(Print(alone), "== Drop user old\nDROP USER [old];\nGO\n");
    EXPECT_EQ(Warnings(alone), "old owns a schema in the target, so dropping it will stop the deploy unless the schema's owner "
                               "changes first.\n");

    const DeployPlan moved = PlanOf(source, target, {Pick(SchemaObjectKind::User, "old"), Pick(SchemaObjectKind::Schema, "app")});
    EXPECT_EQ(Print(moved),
              R"(== Change the owner of schema app
ALTER AUTHORIZATION ON SCHEMA::[app] TO [keeper];
GO
== Drop user old
DROP USER [old];
GO
)");
    EXPECT_TRUE(moved.Warnings.isEmpty());

    // Another schema that it keeps owning still holds the drop back.
    DatabaseSchema twoSchemas = target;
    twoSchemas.Schemas = Tarnwick::Core::SharedList<SchemaInfo>(
        {SchemaNamed("dbo").Build(), SchemaNamed("app", "old").Build(), SchemaNamed("logs", "old").Build()});
    const DeployPlan partly = PlanOf(source, twoSchemas, {Pick(SchemaObjectKind::User, "old"), Pick(SchemaObjectKind::Schema, "app")});
    EXPECT_EQ(Lines(Titles(partly)), Lines({"Change the owner of schema app", "Drop user old"}));
    EXPECT_EQ(Warnings(partly), Warnings(alone));

    // The new owner is created by the same plan: create, move, then drop.
    DatabaseSchema toFresh = source;
    toFresh.Schemas = Tarnwick::Core::SharedList<SchemaInfo>({SchemaNamed("dbo").Build(), SchemaNamed("app", "fresh").Build()});
    const DeployPlan created = PlanOf(toFresh, target, {Pick(SchemaObjectKind::User, "old"), Pick(SchemaObjectKind::Schema, "app"),
                                                        Pick(SchemaObjectKind::User, "fresh")});
    EXPECT_EQ(Lines(Titles(created)), Lines({"Create user fresh", "Change the owner of schema app", "Drop user old"}));
}

TEST(DeployObjects, UsersChangeLoginAndDefaultSchemaInPlace)
{
    struct Case {
        const char* name;
        PrincipalInfo source;
        PrincipalInfo target;
        const char* plan;
        const char* warnings;
    };
    const Case cases[] = {
        {"a login in another case", SqlUser("u", "LOGIN1"), SqlUser("u", "login1"), "", ""},
        {"another login", SqlUser("u", "L2"), SqlUser("u", "L1"), "== Change the login of user u\nALTER USER [u] WITH LOGIN = [L2];\nGO\n", ""},
        {"another default schema", SqlUser("u", "L1").DefaultSchema(QStringLiteral("sales")), SqlUser("u", "L1").DefaultSchema(std::nullopt),
         "== Change the default schema of user u\nALTER USER [u] WITH DEFAULT_SCHEMA = [sales];\nGO\n", ""},
        {"default schema dbo spelled out", SqlUser("u", "L1").DefaultSchema(QStringLiteral("dbo")), SqlUser("u", "L1").DefaultSchema(std::nullopt),
         "", ""},
        {"another way to sign in", Principal("u", "SQL_USER", QStringLiteral("NONE")), SqlUser("u", "L1"), "",
         "How u signs in differs, which can not be changed in place: drop it and create it again by hand.\n"},
    };
    for (const Case& c : cases) {
        const DeployPlan plan = PlanOf(Database().Principals({c.source}), Database().Principals({c.target}),
                                       {Pick(SchemaObjectKind::User, "u")});
        EXPECT_EQ(Print(plan), c.plan) << c.name;
        EXPECT_EQ(Warnings(plan), c.warnings) << c.name;
    }
}

TEST(DeployObjects, APrincipalThatCanNotBeScriptedIsLeftOut)
{
    const DatabaseSchema source = Database().Principals({Principal("app", "APPLICATION_ROLE", QStringLiteral("NONE"))});
    const DeployPlan plan = PlanOf(source, Database(), {Pick(SchemaObjectKind::Role, "app")});
    EXPECT_TRUE(plan.IsEmpty());
    EXPECT_EQ(Warnings(plan), "Role app is left out: An application role has a password, which is never scripted CREATE "
                              "APPLICATION ROLE [app] WITH PASSWORD = N'...'\n");
}

TEST(DeployObjects, AUserTypeIsMadeAgainOnlyWhenNoColumnUsesIt)
{
    struct Case {
        const char* name;
        QList<TableInfo> tables;
        const char* plan;
        const char* warnings;
    };
    const Case cases[] = {
        {"unused",
         {},
         R"(== Drop type dbo.Phone
DROP TYPE [dbo].[Phone];
GO
== Make again type dbo.Phone
CREATE TYPE [dbo].[Phone] FROM nvarchar(30) NULL
GO
)",
         ""},
        {"one column", {Table("dbo", "A").Columns({Column("p", "dbo.Phone")})}, "",
         "Type dbo.Phone is left as it is, since dbo.A.p uses it: change it by hand.\n"},
        {"two columns", {Table("dbo", "A").Columns({Column("p", "dbo.Phone")}), Table("dbo", "B").Columns({Column("q", "dbo.Phone")})}, "",
         "Type dbo.Phone is left as it is, since dbo.A.p, dbo.B.q use it: change it by hand.\n"},
    };
    for (const Case& c : cases) {
        DatabaseSchema target = Database().UserTypes({AliasType("dbo", "Phone", "nvarchar(20)")});
        target.Tables = Tarnwick::Core::SharedList<TableInfo>(c.tables);
        const DeployPlan plan = PlanOf(Database().UserTypes({AliasType("dbo", "Phone", "nvarchar(30)")}), target,
                                       {Pick(SchemaObjectKind::Type, "dbo.Phone")});
        EXPECT_EQ(Print(plan), c.plan) << c.name;
        EXPECT_EQ(Warnings(plan), c.warnings) << c.name;
    }
}

// The scripting writes a table type's columns only: making one again says what goes.
TEST(DeployObjects, ATableTypeMadeAgainSaysWhatItsDefinitionLoses)
{
    const DatabaseSchema source = Database().UserTypes({TableType("dbo", "Ids", {Column("Id", "bigint")})});
    const DatabaseSchema target = Database().UserTypes({TableType("dbo", "Ids", {Column("Id")})});
    const DeployPlan plan = PlanOf(source, target, {DeployObject{SchemaObjectKind::Type, "dbo.Ids"}});
    EXPECT_EQ(Titles(plan), QStringList({"Drop type dbo.Ids", "Make again type dbo.Ids"}));
    EXPECT_EQ(Warnings(plan), "Type dbo.Ids is a table type that is dropped and made again from its columns only, so its keys, "
                              "defaults, checks and indexes are lost: add them again by hand.\n");
}

TEST(DeployObjects, SequencesChangeInPlaceExceptTheirStartAndType)
{
    struct Case {
        const char* name;
        SequenceInfo source;
        const char* plan;
        const char* warnings;
    };
    const auto base = [] { return Sequence("dbo", "S").Range("1", "1000"); };
    const Case cases[] = {
        {"only the start", base().Start("100"), "", "Sequence dbo.S keeps its start of 1, since changing it would restart the sequence.\n"},
        {"increment and cache", base().Increment("5").Cache(QStringLiteral("NO CACHE")).Cycle(),
         "== Change sequence dbo.S\nALTER SEQUENCE [dbo].[S] INCREMENT BY 5 MINVALUE 1 MAXVALUE 1000 CYCLE NO CACHE;\nGO\n", ""},
        {"a cache size", base().Cache(QStringLiteral("50")),
         "== Change sequence dbo.S\nALTER SEQUENCE [dbo].[S] INCREMENT BY 1 MINVALUE 1 MAXVALUE 1000 NO CYCLE CACHE 50;\nGO\n", ""},
        {"another type", Sequence("dbo", "S", "int").Range("1", "1000").Described(QStringLiteral("ids")),
         "== Set the extended properties of sequence dbo.S\n"
         "DECLARE @rc int;\n"
         "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', "
         "@value = N'ids', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'SEQUENCE', @level1name = N'S';\n"
         "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of sequence dbo.S could not be added.', 1;\n"
         "GO\n",
         "Sequence dbo.S is a int in the source, which can not be changed in place: change it by hand.\n"},
    };
    for (const Case& c : cases) {
        const DeployPlan plan = PlanOf(Database().Sequences({c.source}), Database().Sequences({base()}),
                                       {Pick(SchemaObjectKind::Sequence, "dbo.S")});
        EXPECT_EQ(Print(plan), c.plan) << c.name;
        EXPECT_EQ(Warnings(plan), c.warnings) << c.name;
    }
}

TEST(DeployObjects, ASynonymThatPointsElsewhereIsMadeAgainWithItsGrants)
{
    const auto database = [](const QString& target) {
        return Database()
            .Synonyms({Synonym("dbo", "S", target).Described(QStringLiteral("alias"))})
            .Permissions({Grant("public", "SELECT").OnObject("dbo.S")});
    };
    EXPECT_EQ(Print(PlanOf(database("[Db1].[dbo].[U]"), database("[Db1].[dbo].[T]"), {Pick(SchemaObjectKind::Synonym, "dbo.S")})),
              "== Drop synonym dbo.S\nDROP SYNONYM [dbo].[S];\nGO\n"
              "== Make again synonym dbo.S\nCREATE SYNONYM [dbo].[S] FOR [Db1].[dbo].[U]\nGO\n"
              "== Grant permissions on synonym dbo.S\nGRANT SELECT ON OBJECT::[dbo].[S] TO [public]\nGO\n"
              "== Set the extended properties of synonym dbo.S\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'alias', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'SYNONYM', @level1name = N'S';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of synonym dbo.S could not be added.', 1;\n"
              "GO\n");
    // Only the database differs, which the default options ignore.
    EXPECT_TRUE(PlanOf(database("[Db2].[dbo].[T]"), database("[Db1].[dbo].[T]"), {Pick(SchemaObjectKind::Synonym, "dbo.S")}).IsEmpty());
}

TEST(DeployObjects, TriggersAreCreatedChangedEnabledAndDisabled)
{
    const QString code = QStringLiteral("CREATE TRIGGER [dbo].[trg] ON dbo.T AFTER INSERT AS RETURN");
    const QString newCode = QStringLiteral("CREATE TRIGGER [dbo].[trg] ON dbo.T AFTER INSERT AS SELECT 1");
    struct Case {
        const char* name;
        std::optional<TriggerInfo> source;
        std::optional<TriggerInfo> target;
        const char* plan;
    };
    const Case cases[] = {
        {"new and disabled", Trigger("dbo", "trg", "dbo.T", {"INSERT"}, code).Disabled().Build(), std::nullopt,
         R"(== Create trigger dbo.trg
CREATE TRIGGER [dbo].[trg] ON dbo.T AFTER INSERT AS RETURN
GO
DISABLE TRIGGER [dbo].[trg] ON [dbo].[T];
GO
)"},
        {"only disabled", Trigger("dbo", "trg", "dbo.T", {"INSERT"}, code).Disabled().Build(),
         Trigger("dbo", "trg", "dbo.T", {"INSERT"}, code).Build(), "== Change trigger dbo.trg\nDISABLE TRIGGER [dbo].[trg] ON [dbo].[T];\nGO\n"},
        {"new code", Trigger("dbo", "trg", "dbo.T", {"INSERT"}, newCode).Build(), Trigger("dbo", "trg", "dbo.T", {"INSERT"}, code).Build(),
         "== Change trigger dbo.trg\nALTER TRIGGER [dbo].[trg] ON dbo.T AFTER INSERT AS SELECT 1\nGO\n"},
        {"only in the target", std::nullopt, Trigger("dbo", "trg", "dbo.T", {"INSERT"}, code).Build(),
         "== Drop trigger dbo.trg\nDROP TRIGGER [dbo].[trg];\nGO\n"},
    };
    for (const Case& c : cases) {
        DatabaseSchema source = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
        DatabaseSchema target = source;
        if (c.source)
            source.Triggers = Tarnwick::Core::SharedList<TriggerInfo>({*c.source});
        if (c.target)
            target.Triggers = Tarnwick::Core::SharedList<TriggerInfo>({*c.target});
        EXPECT_EQ(Print(PlanOf(source, target, {Pick(SchemaObjectKind::Trigger, "dbo.trg")})), c.plan) << c.name;
    }

    const DatabaseSchema enabled = Database().Triggers({DatabaseTrigger("ddl")});
    const DatabaseSchema disabled = Database().Triggers({DatabaseTrigger("ddl").Disabled()});
    EXPECT_EQ(Print(PlanOf(enabled, disabled, {Pick(SchemaObjectKind::Trigger, "ddl")})),
              "== Change trigger ddl\nENABLE TRIGGER [ddl] ON DATABASE;\nGO\n");
    EXPECT_EQ(Print(PlanOf(Database(), enabled, {Pick(SchemaObjectKind::Trigger, "ddl")})),
              "== Drop trigger ddl\nDROP TRIGGER [ddl] ON DATABASE;\nGO\n");
}

TEST(DeployObjects, ATriggerOfADroppedTableGoesWithTheTable)
{
    const DatabaseSchema target = Database()
                                      .Tables({Table("dbo", "T").Columns({Column("Id")})})
                                      .Triggers({Trigger("dbo", "trg", "dbo.T")});
    const DeployPlan plan = PlanOf(Database(), target, {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::Trigger, "dbo.trg")});
    EXPECT_EQ(Lines(Titles(plan)), Lines({"Drop table dbo.T"}));
}

TEST(DeployObjects, ATriggerThatCanNotBeAlteredIsDroppedAndMadeAgainDisabled)
{
    // Code that does not begin with CREATE can not be turned into ALTER. The trigger
    // made again starts enabled, so a disabled one is disabled again.
    const QString odd = QStringLiteral("/* kept */ EXEC ('x')");
    const DatabaseSchema source = Database()
                                      .Tables({Table("dbo", "T").Columns({Column("Id")})})
                                      .Triggers({Trigger("dbo", "trg", "dbo.T", {"INSERT"}, odd).Disabled().Described(QStringLiteral("d"))});
    const DatabaseSchema target = Database()
                                      .Tables({Table("dbo", "T").Columns({Column("Id")})})
                                      .Triggers({Trigger("dbo", "trg", "dbo.T").Disabled().Described(QStringLiteral("d"))});
    EXPECT_EQ(Print(PlanOf(source, target, {Pick(SchemaObjectKind::Trigger, "dbo.trg")})),
              "== Drop trigger dbo.trg to make it again\nDROP TRIGGER [dbo].[trg];\nGO\n"
              "== Change trigger dbo.trg\n/* kept */ EXEC ('x')\nGO\nDISABLE TRIGGER [dbo].[trg] ON [dbo].[T];\nGO\n"
              "== Set the extended properties of trigger dbo.trg\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'd', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N'T', @level2type = N'TRIGGER', @level2name = N'trg';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of trigger dbo.trg could not be added.', 1;\n"
              "GO\n");
}

TEST(DeployObjects, AParentInASchemaWhoseNameHoldsADotIsNamedRight)
{
    const auto database = [](bool disabled) {
        TriggerBuilder trigger = Trigger("my.app", "trg", "my.app.T");
        if (disabled)
            trigger.Disabled();
        return Database()
            .Schemas({SchemaNamed("dbo"), SchemaNamed("my"), SchemaNamed("my.app")})
            .Tables({Table("my.app", "T").Columns({Column("Id")})})
            .Triggers({trigger});
    };
    EXPECT_EQ(Print(PlanOf(database(true), database(false), {Pick(SchemaObjectKind::Trigger, "my.app.trg")})),
              "== Change trigger my.app.trg\nDISABLE TRIGGER [my.app].[trg] ON [my.app].[T];\nGO\n");
}

TEST(DeployObjects, ATriggerWhoseCodeNamesAnotherTriggerIsLeftOut)
{
    const DatabaseSchema source = Database()
                                      .Tables({Table("dbo", "T").Columns({Column("Id")})})
                                      .Triggers({Trigger("dbo", "trg_new", "dbo.T", {"INSERT"},
                                                         QStringLiteral("CREATE TRIGGER dbo.trg_old ON dbo.T AFTER INSERT AS RETURN"))});
    const DeployPlan plan = PlanOf(source, Database().Tables({Table("dbo", "T").Columns({Column("Id")})}),
                                   {Pick(SchemaObjectKind::Trigger, "dbo.trg_new")});
    EXPECT_TRUE(plan.IsEmpty());
    EXPECT_EQ(Warnings(plan), "Trigger dbo.trg_new is left out, since its code names dbo.trg_old (it was renamed after it was "
                              "made), so running it would make or change the wrong object.\n");
}
