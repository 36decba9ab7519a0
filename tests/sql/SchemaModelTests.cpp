#include "sql/schema/DatabaseSchema.h"
#include "support/schema/SchemaBuilder.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Schema;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Testing::S;

TEST(ServerInfo, ProductByEngineEditionThenMajorVersion)
{
    struct Case {
        const char* version;
        qint32 edition;
        const char* product;
    };
    const Case cases[] = {
        {"16.0.4135.4", 3, "SQL Server 2022"},
        {"16.0.4135.4", 5, "Azure SQL Database"},
        {"16.0.4135.4", 11, "Azure Synapse Analytics"},
        {"12.0.2000.8", 6, "Azure Synapse Analytics"},
        {"12.0.2000.8", 8, "Azure SQL Managed Instance"},
        {"15.0.1", 9, "Azure SQL Edge"},
        {"17", 2, "SQL Server 2025"},
        {"15.0.2000.5", 3, "SQL Server 2019"},
        {"14.0.1000.169", 4, "SQL Server 2017"},
        {"13.0.5026.0", 0, "SQL Server 2016"},
        {"12.0.2000.8", 3, "SQL Server"},
        {"160.0", 3, "SQL Server"},
        {"", 0, "SQL Server"},
    };
    for (const Case& c : cases) {
        const ServerInfo server = Server(QString::fromUtf8(c.version), c.edition);
        EXPECT_EQ(S(server.Product()), c.product) << c.version << " / " << c.edition;
        EXPECT_EQ(server.IsAzureSqlDatabase(), c.edition == 5) << c.version << " / " << c.edition;
    }
}

TEST(DependencyInfo, FullNameJoinsThePresentQualifiers)
{
    struct Case {
        DependencyInfo dependency;
        const char* fullName;
        bool external;
    };
    const Case cases[] = {
        {Dependency("dbo.V", std::nullopt, "T"), "T", false},
        {Dependency("dbo.V", QStringLiteral("dbo"), "T"), "dbo.T", false},
        {Dependency("dbo.V", std::nullopt, "T").Database(QStringLiteral("Other")), "Other.T", true},
        {Dependency("dbo.V", QStringLiteral("s"), "T").Server(QStringLiteral("srv")).Database(QStringLiteral("db")),
         "srv.db.s.T", true},
        // An empty qualifier counts as present: the point stays.
        {Dependency("dbo.V", QStringLiteral(""), "T").Server(QStringLiteral("")), "..T", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.dependency.ReferencedFullName()), c.fullName);
        EXPECT_EQ(c.dependency.IsExternal(), c.external) << c.fullName;
    }
}

TEST(DatabaseSchema, UsesMatchesReferencingOrdinallyInListOrder)
{
    const DatabaseSchema schema = Database().Dependencies({
        Dependency("dbo.V", QStringLiteral("dbo"), "A"),
        Dependency("dbo.W", QStringLiteral("dbo"), "B"),
        Dependency("dbo.V", QStringLiteral("dbo"), "C"),
    });

    const QList<DependencyInfo> uses = schema.Uses(u"dbo.V");
    ASSERT_EQ(uses.size(), 2);
    EXPECT_EQ(S(uses[0].ReferencedName), "A");
    EXPECT_EQ(S(uses[1].ReferencedName), "C");
    EXPECT_TRUE(schema.Uses(u"DBO.V").isEmpty());
}

TEST(RecordEquality, ListsCompareByIdentityAndCopiesShareThem)
{
    const DatabaseSchema first = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
    const DatabaseSchema second = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
    // Built alike, read twice: every list is a different object.
    EXPECT_NE(first, second);

    const DatabaseSchema copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(qHash(copy), qHash(first));

    DatabaseSchema withServer = first;
    withServer.ServerInfo = Server().Build();
    EXPECT_NE(withServer, first);
    EXPECT_EQ(withServer.Tables, first.Tables);
    EXPECT_EQ(withServer.Dependencies, first.Dependencies);
    EXPECT_EQ(&withServer.Tables.List(), &first.Tables.List());
    EXPECT_EQ(withServer.Properties, first.Properties);
}

TEST(RecordEquality, TableCopyWithoutForeignKeysKeepsItsOtherLists)
{
    const TableInfo table = Table("dbo", "Order")
                                .Columns({Column("Id"), Column("CustomerId")})
                                .Indexes({PrimaryKey("PK_Order", {"Id"})})
                                .ForeignKeys({ForeignKey("FK", {"CustomerId"}, "dbo", "Customer", {"Id"})});
    TableInfo stripped = table;
    stripped.ForeignKeys = {};
    stripped.EdgeConstraints = {};

    EXPECT_EQ(&stripped.Columns.List(), &table.Columns.List());
    EXPECT_EQ(&stripped.Indexes.List(), &table.Indexes.List());
    EXPECT_TRUE(stripped.ForeignKeys.isEmpty());
    EXPECT_NE(stripped, table);
}

TEST(RecordEquality, TextsCompareOrdinallyAndAbsentDiffersFromEmpty)
{
    const ColumnInfo plain = Column("Id");
    ColumnInfo emptyCollation = plain;
    emptyCollation.Collation = QString();
    ColumnInfo otherCase = plain;
    otherCase.Name = QStringLiteral("ID");

    EXPECT_NE(plain, emptyCollation);
    EXPECT_NE(plain, otherCase);
    EXPECT_EQ(plain, Column("Id").Build());

    PrincipalInfo withLogin = SqlUser("u", QStringLiteral(""));
    EXPECT_NE(withLogin, SqlUser("u").Build());
}

// A property value has one form however it was made: Unicode text as long as its
// text is what an N'...' constant holds and carries no type; any other declared type is
// kept whole; a type no value can have is never taken; NULL is neither text nor empty.
TEST(PropertyValue, OneFormForEachValueTheServerHolds)
{
    const struct {
        const char* what;
        PropertyValue value;
        std::optional<QString> type;
        const char* shown;
    } cases[] = {
        {"Unicode text of its own length", PropertyValue(QStringLiteral("Sales"), QStringLiteral("nvarchar(5)")), std::nullopt, "Sales"},
        {"the empty Unicode constant", PropertyValue(QString(), QStringLiteral("nvarchar(1)")), std::nullopt, ""},
        {"Unicode text declared longer", PropertyValue(QStringLiteral("Sales"), QStringLiteral("nvarchar(200)")), QStringLiteral("nvarchar(200)"), "Sales (nvarchar(200))"},
        {"varchar of its own length", PropertyValue(QStringLiteral("Sales"), QStringLiteral("varchar(5)")), QStringLiteral("varchar(5)"), "Sales (varchar(5))"},
        {"a scale", PropertyValue(QStringLiteral("17:30:00.0000000"), QStringLiteral("time(0)")), QStringLiteral("time(0)"), "17:30:00.0000000 (time(0))"},
        {"no type a value has", PropertyValue(QStringLiteral("1"), QStringLiteral("int) EXEC x --")), std::nullopt, "1"},
        {"a large type", PropertyValue(QStringLiteral("1"), QStringLiteral("varchar(max)")), std::nullopt, "1"},
        {"NULL", PropertyValue(), std::nullopt, "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.Type, c.type);
        EXPECT_EQ(c.value.Shown(), QString::fromUtf8(c.shown));
    }
    EXPECT_NE(PropertyValue(), PropertyValue(QString()));
    EXPECT_NE(PropertyValue(QStringLiteral("NULL")), PropertyValue());
}

TEST(TableModel, ComputedMembers)
{
    struct ClusteredCase {
        const char* type;
        bool clustered;
    };
    const ClusteredCase clusteredCases[] = {
        {"CLUSTERED", true},          {"CLUSTERED COLUMNSTORE", true}, {"clustered", false},
        {"CLUSTER", false},           {"NONCLUSTERED", false},         {"NONCLUSTERED HASH", false},
        {"XML", false},
    };
    for (const ClusteredCase& c : clusteredCases)
        EXPECT_EQ(Index("ix", {"a"}, QString::fromUtf8(c.type)).Build().IsClustered(), c.clustered) << c.type;

    const TableInfo noKey = Table("dbo", "T").Indexes({Index("IX_a", {"a"})});
    EXPECT_FALSE(noKey.PrimaryKey().has_value());
    const TableInfo keyLater = Table("dbo", "T").Indexes(
        {Index("IX_a", {"a"}), PrimaryKey("PK_T", {"Id"}), PrimaryKey("PK_other", {"b"})});
    ASSERT_TRUE(keyLater.PrimaryKey().has_value());
    EXPECT_EQ(S(keyLater.PrimaryKey()->Name), "PK_T");
    EXPECT_EQ(S(keyLater.FullName()), "dbo.T");

    const IndexInfo mixed = Index("ix", {Key("a"), Include("b"), Desc("c"), Include("d")});
    ASSERT_EQ(mixed.KeyColumns().size(), 2);
    EXPECT_EQ(S(mixed.KeyColumns()[1].Name), "c");
    ASSERT_EQ(mixed.IncludedColumns().size(), 2);
    EXPECT_EQ(S(mixed.IncludedColumns()[0].Name), "b");
    EXPECT_TRUE(Index("ix", {Include("a")}).Build().KeyColumns().isEmpty());
    EXPECT_TRUE(Index("ix", {"a"}).Build().IncludedColumns().isEmpty());

    EXPECT_EQ(Space(0, 0, 10, 12).IndexKb(), 0);
    EXPECT_EQ(Space(0, 64, 40, 30).IndexKb(), 10);
    EXPECT_EQ(Space(0, 64, 40, 30).UnusedKb(), 24);
    EXPECT_EQ(Space(0, 30, 40, 30).UnusedKb(), 0);

    EXPECT_EQ(S(ForeignKey("FK", {"x"}, "dbo", "T", {"y"}).Build().ReferencedFullName()), "dbo.T");
    const EdgeConnection connection = Connection("a", "From", "b", "To");
    EXPECT_EQ(S(connection.FromFullName()), "a.From");
    EXPECT_EQ(S(connection.ToFullName()), "b.To");
}

TEST(ObjectModel, ComputedMembers)
{
    struct KindCase {
        const char* kind;
        bool procedure;
    };
    for (const KindCase& c : {KindCase{"SQL_STORED_PROCEDURE", true}, KindCase{"CLR_STORED_PROCEDURE", true},
                              KindCase{"XPROCEDUREX", true}, KindCase{"procedure", false},
                              KindCase{"SQL_SCALAR_FUNCTION", false}}) {
        RoutineInfo routine = Procedure("dbo", "p");
        routine.Kind = QString::fromUtf8(c.kind);
        EXPECT_EQ(routine.IsProcedure(), c.procedure) << c.kind;
    }

    struct RoleCase {
        const char* type;
        bool role;
    };
    for (const RoleCase& c : {RoleCase{"APPLICATION_ROLE", true}, RoleCase{"DATABASE_ROLE", true},
                              RoleCase{"_ROLE", true}, RoleCase{"ROLE", false}, RoleCase{"SQL_USER", false},
                              RoleCase{"database_role", false}})
        EXPECT_EQ(Principal("p", QString::fromUtf8(c.type)).Build().IsRole(), c.role) << c.type;

    EXPECT_EQ(S(DatabaseTrigger("audit_ddl").Build().FullName()), "audit_ddl");
    EXPECT_EQ(S(Trigger("sales", "trg", "sales.Order").Build().FullName()), "sales.trg");

    EXPECT_TRUE(View("dbo", "v").Encrypted().Build().IsEncrypted());
    EXPECT_FALSE(View("dbo", "v", QStringLiteral("")).Build().IsEncrypted());
    EXPECT_EQ(S(View("a.b", "c").Build().FullName()), "a.b.c");
    EXPECT_EQ(S(Sequence("dbo", "S").Build().FullName()), "dbo.S");
    EXPECT_EQ(S(Synonym("dbo", "Syn", "[x].[y]").Build().FullName()), "dbo.Syn");
    EXPECT_EQ(S(AliasType("dbo", "Phone", "nvarchar(20)").Build().FullName()), "dbo.Phone");
    EXPECT_EQ(S(Function("dbo", "f").Build().FullName()), "dbo.f");
}

TEST(RecordText, ListsMembersInOrderWithComputedOnesAfter)
{
    const DependencyInfo dependency = Dependency("dbo.V", std::nullopt, "T").Type(std::nullopt);
    EXPECT_EQ(S(dependency.ToString()),
              "DependencyInfo { Referencing = dbo.V, ReferencedServer = , ReferencedDatabase = , "
              "ReferencedSchema = , ReferencedName = T, ReferencedType = , ReferencedFullName = T, "
              "IsExternal = False }");

    const PrincipalInfo user = SqlUser("u", QStringLiteral("L")).MemberOf({"r1", "r2"});
    EXPECT_EQ(S(user.ToString()),
              "PrincipalInfo { Name = u, Type = SQL_USER, DefaultSchema = , AuthenticationType = INSTANCE, "
              "Created = 2024-01-02T03:04:05.000Z, MemberOf = [r1, r2], Members = [], Description = , "
              "IsRole = False, Login = L }");

    const TableInfo table = Table("dbo", "T").Kind(TableKind::Node).Columns({Column("a"), Column("b")});
    const QString text = table.ToString();
    EXPECT_TRUE(text.startsWith(u"TableInfo { Schema = dbo, Name = T, Kind = Node, ")) << S(text);
    EXPECT_TRUE(text.contains(u", Columns = [2 items], ")) << S(text);
    EXPECT_TRUE(text.endsWith(u", FullName = dbo.T, PrimaryKey = , Space = , LedgerType = , Statistics = [0 items], "
                              u"DroppedLedgerColumns = [] }"))
        << S(text);
}
