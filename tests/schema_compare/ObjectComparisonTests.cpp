#include "ComparerTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

template <typename Record>
struct KindCase {
    const char* name;
    Record source;
    Record target;
    SchemaCompareOptions options;
    QStringList expected;
};

template <typename Record, typename Compare>
void RunCases(const std::vector<KindCase<Record>>& cases, Compare compare)
{
    for (const auto& c : cases) {
        const SchemaComparer comparer = Comparer(c.options);
        EXPECT_EQ(Lines((comparer.*compare)(c.source, c.target)), c.expected) << c.name;
    }
}

const SchemaCompareOptions defaults;

} // namespace

TEST(ObjectComparison, Principals)
{
    const auto noMembers = Options([](auto& o) { o.IgnoreRoleMembers = true; });
    RunCases<PrincipalInfo>(
        {
            {"dbo mapped to another login", SqlUser(u"dbo"_qs, u"sa"_qs), SqlUser(u"DBO"_qs, u"owner"_qs).Authentication(u"WINDOWS"_qs),
             defaults, {}},
            {"dbo still compares default schema and memberships",
             SqlUser(u"dbo"_qs, u"sa"_qs).DefaultSchema(u"dbo"_qs),
             SqlUser(u"dbo"_qs).DefaultSchema(u"sales"_qs).MemberOf({u"db_owner"_qs}),
             defaults,
             {u"Default schema: dbo -> sales"_qs, u"Member of: only in the target: db_owner"_qs}},
            {"user type, authentication and login",
             SqlUser(u"app"_qs, u"app_login"_qs),
             Principal(u"app"_qs, u"EXTERNAL_USER"_qs, u"EXTERNAL"_qs),
             defaults,
             {u"Type: SQL user -> Entra user"_qs, u"Authentication: INSTANCE -> EXTERNAL"_qs,
              u"Login: only in the source: app_login"_qs}},
            {"login in another case", SqlUser(u"app"_qs, u"App_Login"_qs), SqlUser(u"app"_qs, u"app_login"_qs),
             Options([](auto& o) { o.IgnoreCase = true; }), {}},
            {"memberships, in ordinal order",
             Role(u"r"_qs).MemberOf({u"b"_qs, u"a"_qs, u"b"_qs}),
             Role(u"r"_qs).MemberOf({u"c"_qs}).Described(u"readers"_qs),
             defaults,
             {u"Member of: only in the source: a"_qs, u"Member of: only in the source: b"_qs,
              u"Member of: only in the target: c"_qs, u"Description: only in the target: readers"_qs}},
            {"memberships ignored", Role(u"r"_qs).MemberOf({u"a"_qs}), Role(u"r"_qs), noMembers, {}},
            {"memberships differing in case", Role(u"r"_qs).MemberOf({u"Readers"_qs}),
             Role(u"r"_qs).MemberOf({u"READERS"_qs}), defaults,
             {u"Member of: only in the source: Readers"_qs, u"Member of: only in the target: READERS"_qs}},
        },
        &SchemaComparer::ComparePrincipal);
    EXPECT_EQ(SchemaComparer::PrincipalTypeText(u"CERTIFICATE_MAPPED_USER"_qs), u"User mapped to a certificate"_qs);
    EXPECT_EQ(SchemaComparer::PrincipalTypeText(u"SOMETHING_NEW"_qs), u"SOMETHING_NEW"_qs);
    EXPECT_EQ(SchemaComparer::PrincipalTypeText(std::nullopt), std::nullopt);
}

TEST(ObjectComparison, PrincipalPermissionsWithoutGrantee)
{
    const auto grants = [](std::initializer_list<PermissionInfo> p) { return Database().Permissions(p); };
    const SchemaComparer plain(
        grants({Grant(u"app"_qs, u"CONNECT"_qs), Grant(u"app"_qs, u"SELECT"_qs).OnObject(u"dbo.T"_qs),
                Grant(u"other"_qs, u"EXECUTE"_qs)}),
        grants({Grant(u"APP"_qs, u"connect"_qs), Deny(u"app"_qs, u"SHOWPLAN"_qs)}), {});
    const PrincipalInfo app = SqlUser(u"app"_qs);
    EXPECT_EQ(Lines(plain.ComparePrincipal(app, app)),
              (QStringList{u"Permission: only in the source: GRANT CONNECT"_qs,
                           u"Permission: only in the target: DENY SHOWPLAN"_qs,
                           u"Permission: only in the target: GRANT connect"_qs}));
    const SchemaComparer ignoringCase(
        grants({Grant(u"app"_qs, u"CONNECT"_qs)}), grants({Grant(u"app"_qs, u"connect"_qs)}),
        Options([](auto& o) { o.IgnoreCase = true; }));
    EXPECT_TRUE(ignoringCase.ComparePrincipal(app, app).isEmpty());
    const SchemaComparer ignored(grants({Grant(u"app"_qs, u"CONNECT"_qs)}), grants({}),
                                 Options([](auto& o) { o.IgnorePermissions = true; }));
    EXPECT_TRUE(ignored.ComparePrincipal(app, app).isEmpty());
}

TEST(ObjectComparison, SchemasTypesSequencesSynonyms)
{
    RunCases<SchemaInfo>({{"owner and description", SchemaNamed(u"sales"_qs), SchemaNamed(u"sales"_qs, u"admin"_qs).Described(u"Sales"_qs),
                      defaults, {u"Owner: dbo -> admin"_qs, u"Description: only in the target: Sales"_qs}}},
                    &SchemaComparer::CompareSchema);

    RunCases<UserTypeInfo>(
        {
            {"alias type in another case", AliasType(u"dbo"_qs, u"Name"_qs, u"nvarchar(50)"_qs),
             AliasType(u"dbo"_qs, u"Name"_qs, u"NVARCHAR(50)"_qs), defaults,
             {u"Base type: nvarchar(50) NULL -> NVARCHAR(50) NULL"_qs}},
            {"alias type in another case, case ignored", AliasType(u"dbo"_qs, u"Name"_qs, u"nvarchar(50)"_qs),
             AliasType(u"dbo"_qs, u"Name"_qs, u"NVARCHAR(50)"_qs), Options([](auto& o) { o.IgnoreCase = true; }), {}},
            {"table type against alias type", TableType(u"dbo"_qs, u"T"_qs, {Column(u"A"_qs)}).Described(u"x"_qs),
             AliasType(u"dbo"_qs, u"T"_qs, u"int"_qs), defaults,
             {u"Kind: Table type -> Alias type"_qs, u"Description: only in the source: x"_qs}},
            {"table type always compares column order",
             TableType(u"dbo"_qs, u"T"_qs, {Column(u"A"_qs), Column(u"B"_qs)}),
             TableType(u"dbo"_qs, u"T"_qs, {Column(u"B"_qs), Column(u"A"_qs)}), defaults,
             {u"Column order: A, B -> B, A"_qs}},
        },
        &SchemaComparer::CompareType);

    RunCases<SequenceInfo>(
        {
            {"every property", Sequence(u"dbo"_qs, u"S"_qs),
             Sequence(u"dbo"_qs, u"S"_qs, u"int"_qs).Start(u"5"_qs).Increment(u"2"_qs).Range(u"0"_qs, u"100"_qs).Cycle().Cache(u"NO CACHE"_qs),
             defaults,
             {u"Type: bigint -> int"_qs, u"Start: 1 -> 5"_qs, u"Increment: 1 -> 2"_qs,
              u"Minimum: -9223372036854775808 -> 0"_qs, u"Maximum: 9223372036854775807 -> 100"_qs,
              u"Cycles: No -> Yes"_qs, u"Cache: Default -> NO CACHE"_qs}},
        },
        &SchemaComparer::CompareSequence);

    const auto fullTargets = Options([](auto& o) { o.IgnoreSynonymDatabase = false; });
    RunCases<SynonymInfo>(
        {
            {"other database, ignored", Synonym(u"dbo"_qs, u"S"_qs, u"[ProdDb].[dbo].[Orders]"_qs),
             Synonym(u"dbo"_qs, u"S"_qs, u"[Srv1].[TestDb].[dbo].[Orders]"_qs), defaults, {}},
            {"other database, shown", Synonym(u"dbo"_qs, u"S"_qs, u"[ProdDb].[dbo].[Orders]"_qs),
             Synonym(u"dbo"_qs, u"S"_qs, u"[TestDb].[dbo].[Orders]"_qs), fullTargets,
             {u"Points to: [ProdDb].[dbo].[Orders] -> [TestDb].[dbo].[Orders]"_qs}},
            {"other object", Synonym(u"dbo"_qs, u"S"_qs, u"[Db].[dbo].[Orders]"_qs),
             Synonym(u"dbo"_qs, u"S"_qs, u"[Db].[dbo].[Order.s]"_qs), defaults,
             {u"Points to: [Db].[dbo].[Orders] -> [Db].[dbo].[Order.s]"_qs}},
        },
        &SchemaComparer::CompareSynonym);

    const struct {
        const char16_t* text;
        QStringList parts;
    } names[] = {
        {u"[Srv1].[Sales].[dbo].[Orders]", {u"[Srv1]"_qs, u"[Sales]"_qs, u"[dbo]"_qs, u"[Orders]"_qs}},
        {u"dbo.\"a.b\"", {u"dbo"_qs, u"\"a.b\""_qs}},
        {u"[a]].b].c", {u"[a]].b]"_qs, u"c"_qs}},
        {u"Orders", {u"Orders"_qs}},
        {u"a..b", {u"a"_qs, u""_qs, u"b"_qs}},
    };
    for (const auto& n : names)
        EXPECT_EQ(SchemaComparer::NameParts(QString::fromUtf16(n.text)), n.parts) << QString::fromUtf16(n.text).toStdString();
}

TEST(ObjectComparison, CodeObjects)
{
    const auto noExtended = Options([](auto& o) { o.IgnoreExtendedProperties = true; });
    RunCases<ViewInfo>(
        {
            {"spacing only", View(u"dbo"_qs, u"V"_qs, u"CREATE VIEW v AS SELECT a,b FROM t"_qs),
             View(u"dbo"_qs, u"V"_qs, u"CREATE VIEW v AS\n  SELECT a, b\n  FROM t"_qs), defaults, {}},
            {"code, settings and columns",
             View(u"dbo"_qs, u"V"_qs, u"CREATE VIEW v AS SELECT 1 AS a"_qs)
                 .Columns({Column(u"a"_qs).Described(u"the a"_qs), Column(u"gone"_qs).Described(u"x"_qs)}),
             View(u"dbo"_qs, u"V"_qs, u"CREATE VIEW v AS SELECT 2 AS a"_qs)
                 .Settings(false, true)
                 .Columns({Column(u"A"_qs).Properties({Property(u"p"_qs, u"1"_qs)})}),
             defaults,
             {u"Code differs"_qs, u"ANSI_NULLS: ON -> OFF"_qs, u"Column a description: only in the source: the a"_qs,
              u"Column a extended property p: only in the target: 1"_qs}},
            {"encrypted on both sides", View(u"dbo"_qs, u"V"_qs).Encrypted(), View(u"dbo"_qs, u"V"_qs).Encrypted(), defaults, {}},
        },
        &SchemaComparer::CompareView);

    RunCases<RoutineInfo>(
        {
            {"parameter descriptions on both sides only",
             Procedure(u"dbo"_qs, u"P"_qs).Parameters({Parameter(u"@a"_qs).Described(u"one"_qs), Parameter(u"@gone"_qs).Described(u"x"_qs)}),
             Procedure(u"dbo"_qs, u"P"_qs).Parameters({Parameter(u"@A"_qs).Described(u"two"_qs)}).Settings(true, false),
             defaults,
             {u"QUOTED_IDENTIFIER: ON -> OFF"_qs, u"Parameter @a description: one -> two"_qs}},
            {"parameter descriptions ignored",
             Procedure(u"dbo"_qs, u"P"_qs).Parameters({Parameter(u"@a"_qs).Described(u"one"_qs)}).Described(u"p"_qs),
             Procedure(u"dbo"_qs, u"P"_qs).Parameters({Parameter(u"@a"_qs).Described(u"two"_qs)}), noExtended, {}},
            {"code moved into a comment",
             Function(u"dbo"_qs, u"F"_qs, u"CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 -- was 2\nEND"_qs),
             Function(u"dbo"_qs, u"F"_qs, u"CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 -- was 2 END"_qs), defaults,
             {u"Code differs"_qs}},
        },
        &SchemaComparer::CompareRoutine);

    RunCases<TriggerInfo>(
        {
            {"state and description", Trigger(u"dbo"_qs, u"tr"_qs, u"dbo.T"_qs, {u"INSERT"_qs}, u"CREATE TRIGGER tr"_qs),
             Trigger(u"dbo"_qs, u"tr"_qs, u"dbo.T"_qs, {u"DELETE"_qs}, u"CREATE TRIGGER tr"_qs).Disabled().Described(u"d"_qs),
             defaults,
             {u"State: Enabled -> Disabled"_qs, u"Description: only in the target: d"_qs}},
        },
        &SchemaComparer::CompareTrigger);
}
