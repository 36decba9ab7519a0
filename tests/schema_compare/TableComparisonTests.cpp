#include "ComparerTestSupport.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

struct TableCase {
    const char* name;
    TableInfo source;
    TableInfo target;
    SchemaCompareOptions options;
    QStringList expected;
};

const QString PkA = u"PK__Orders__3214EC07A1B2C3D4"_qs;
const QString PkB = u"PK__Orders__0F1E2D3C4B5A6978"_qs;

TableInfo Orders(std::initializer_list<ColumnInfo> columns)
{
    return Table(u"dbo"_qs, u"Orders"_qs).Columns(columns);
}

} // namespace

TEST(TableComparison, ChangesInOrderUnderTheOptions)
{
    const SchemaCompareOptions defaults;
    const auto noOrderIgnored = Options([](auto& o) { o.IgnoreColumnOrder = false; });
    const auto ignoreCase = Options([](auto& o) { o.IgnoreCase = true; });
    const auto systemNamesShown = Options([](auto& o) { o.IgnoreSystemNames = false; });
    const auto fileGroupsShown = Options([](auto& o) { o.IgnoreFileGroups = false; });
    const auto noExtended = Options([](auto& o) { o.IgnoreExtendedProperties = true; });

    const TableCase cases[] = {
        {"alike", Orders({Column(u"Id"_qs)}), Orders({Column(u"Id"_qs)}), defaults, {}},
        {"column added at the end",
         Orders({Column(u"Id"_qs)}),
         Orders({Column(u"Id"_qs), Column(u"Note"_qs, u"nvarchar(10)"_qs).Null()}),
         noOrderIgnored,
         {u"Column Note: only in the target: nvarchar(10) NULL"_qs}},
        {"column dropped",
         Orders({Column(u"Id"_qs), Column(u"Gone"_qs).Default(u"((0))"_qs, u"DF_Gone"_qs)}),
         Orders({Column(u"Id"_qs)}),
         defaults,
         {u"Column Gone: only in the source: int NOT NULL CONSTRAINT DF_Gone DEFAULT ((0))"_qs}},
        {"columns swapped, order compared",
         Orders({Column(u"A"_qs), Column(u"B"_qs), Column(u"C"_qs)}),
         Orders({Column(u"B"_qs), Column(u"A"_qs), Column(u"C"_qs)}),
         noOrderIgnored,
         {u"Column order: A, B, C -> B, A, C"_qs}},
        {"columns swapped, order ignored",
         Orders({Column(u"A"_qs), Column(u"B"_qs)}),
         Orders({Column(u"B"_qs), Column(u"A"_qs)}),
         defaults,
         {}},
        {"column in another letter case",
         Orders({Column(u"Price"_qs)}),
         Orders({Column(u"PRICE"_qs)}),
         defaults,
         {u"Column Price name: Price -> PRICE"_qs}},
        {"column in another letter case, case ignored", Orders({Column(u"Price"_qs)}), Orders({Column(u"PRICE"_qs)}),
         ignoreCase, {}},
        {"column type and nullability",
         Orders({Column(u"Qty"_qs)}),
         Orders({Column(u"Qty"_qs, u"bigint"_qs).Null()}),
         defaults,
         {u"Column Qty: int NOT NULL -> bigint NULL"_qs}},
        {"system-named defaults, names ignored",
         Orders({Column(u"A"_qs).Default(u"((0))"_qs, u"DF__Orders__A__1A2B3C4D"_qs)}),
         Orders({Column(u"A"_qs).Default(u"((0))"_qs, u"DF__Orders__A__5E6F7A8B"_qs)}),
         defaults,
         {}},
        {"system-named defaults, names shown",
         Orders({Column(u"A"_qs).Default(u"((0))"_qs, u"DF__Orders__A__1A2B3C4D"_qs)}),
         Orders({Column(u"A"_qs).Default(u"((0))"_qs, u"DF__Orders__A__5E6F7A8B"_qs)}),
         systemNamesShown,
         {u"Column A: int NOT NULL CONSTRAINT DF__Orders__A__1A2B3C4D DEFAULT ((0)) -> "
          u"int NOT NULL CONSTRAINT DF__Orders__A__5E6F7A8B DEFAULT ((0))"_qs}},
        {"persisted computed column loses NOT NULL",
         Orders({Column(u"C"_qs).ComputedAs(u"(a+b)"_qs, true)}),
         Orders({Column(u"C"_qs).ComputedAs(u"(a+b)"_qs, true).Null()}),
         defaults,
         {u"Column C: AS (a+b) PERSISTED NOT NULL -> AS (a+b) PERSISTED"_qs}},
        {"computed column nullability is not its own",
         Orders({Column(u"C"_qs).ComputedAs(u"(a+b)"_qs)}),
         Orders({Column(u"C"_qs).ComputedAs(u"(a+b)"_qs).Null()}),
         defaults,
         {}},
        {"user-named primary keys never pair",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(u"PK_A"_qs, {u"Id"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(u"PK_B"_qs, {u"Id"_qs})}),
         defaults,
         {u"Primary key PK_A: only in the source: PRIMARY KEY CLUSTERED (Id)"_qs,
          u"Primary key PK_B: only in the target: PRIMARY KEY CLUSTERED (Id)"_qs}},
        {"system-named primary key pairs and shows its columns",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(u"PK_Orders"_qs, {u"Id"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(PkB, {u"Id"_qs, u"Line"_qs})}),
         defaults,
         {u"Primary key PK_Orders: PRIMARY KEY CLUSTERED (Id) -> PRIMARY KEY CLUSTERED (Id, Line)"_qs}},
        {"system-named primary keys alike",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(PkA, {u"Id"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(PkB, {u"Id"_qs})}),
         defaults,
         {}},
        {"system-named primary keys alike, names shown",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(PkA, {u"Id"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({PrimaryKey(PkB, {u"Id"_qs})}),
         systemNamesShown,
         {u"Primary key "_qs + PkA + u" name: "_qs + PkA + u" -> "_qs + PkB}},
        {"user-named index pairs with a system-named one of the same text",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({UniqueKey(u"UQ_Code"_qs, {u"Code"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({UniqueKey(u"UQ__Orders__0123456789ABCDEF"_qs, {u"Code"_qs})}),
         defaults,
         {}},
        {"index columns, include order and filter",
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({Index(u"IX"_qs, {Key(u"A"_qs), Include(u"c"_qs), Include(u"B"_qs)})}),
         Table(u"dbo"_qs, u"Orders"_qs).Indexes({Index(u"IX"_qs, {Desc(u"A"_qs)}).Unique().Filter(u"([A]>(0))"_qs)}),
         defaults,
         {u"Index IX: NONCLUSTERED INDEX (A) INCLUDE (B, c) -> UNIQUE NONCLUSTERED INDEX (A DESC) WHERE ([A]>(0))"_qs}},
        {"check moved to another column does not pair",
         Table(u"dbo"_qs, u"Orders"_qs).Checks({Check(u"CK__Orders__A__0A0B0C0D"_qs, u"([x]>(0))"_qs).OnColumn(u"A"_qs)}),
         Table(u"dbo"_qs, u"Orders"_qs).Checks({Check(u"CK__Orders__B__1A1B1C1D"_qs, u"([x]>(0))"_qs).OnColumn(u"B"_qs)}),
         defaults,
         {u"Check constraint CK__Orders__A__0A0B0C0D: only in the source: CHECK ([x]>(0))"_qs,
          u"Check constraint CK__Orders__B__1A1B1C1D: only in the target: CHECK ([x]>(0))"_qs}},
        {"disabled check",
         Table(u"dbo"_qs, u"Orders"_qs).Checks({Check(u"CK_Qty"_qs, u"([Qty]>(0))"_qs)}),
         Table(u"dbo"_qs, u"Orders"_qs).Checks({Check(u"CK_Qty"_qs, u"([Qty]>(0))"_qs).Disabled()}),
         defaults,
         {u"Check constraint CK_Qty: CHECK ([Qty]>(0)) -> CHECK ([Qty]>(0)) (disabled)"_qs}},
        {"foreign key gains ON DELETE CASCADE",
         Table(u"dbo"_qs, u"Orders"_qs).ForeignKeys({ForeignKey(u"FK_O_C"_qs, {u"CustomerId"_qs}, u"dbo"_qs, u"Customer"_qs, {u"Id"_qs})}),
         Table(u"dbo"_qs, u"Orders"_qs).ForeignKeys({ForeignKey(u"FK_O_C"_qs, {u"CustomerId"_qs}, u"dbo"_qs, u"Customer"_qs, {u"Id"_qs})
                                                         .OnDelete(u"CASCADE"_qs)
                                                         .OnUpdate(u"SET_NULL"_qs)
                                                         .NotTrusted()}),
         defaults,
         {u"Foreign key FK_O_C: (CustomerId) REFERENCES dbo.Customer (Id) -> (CustomerId) REFERENCES dbo.Customer (Id) "
          u"ON DELETE CASCADE ON UPDATE SET NULL (not trusted)"_qs}},
        {"edge constraint",
         Table(u"dbo"_qs, u"Likes"_qs).Kind(TableKind::Edge).EdgeConstraints(
             {EdgeConstraint(u"EC_L"_qs, {Connection(u"dbo"_qs, u"Person"_qs, u"dbo"_qs, u"Post"_qs)})}),
         Table(u"dbo"_qs, u"Likes"_qs).Kind(TableKind::Edge).EdgeConstraints(
             {EdgeConstraint(u"EC_L"_qs, {Connection(u"dbo"_qs, u"Person"_qs, u"dbo"_qs, u"Post"_qs),
                                          Connection(u"dbo"_qs, u"Person"_qs, u"dbo"_qs, u"Comment"_qs)})
                  .OnDelete(u"CASCADE"_qs)}),
         defaults,
         {u"Edge constraint EC_L: CONNECTION (dbo.Person TO dbo.Post) -> CONNECTION (dbo.Person TO dbo.Post, "
          u"dbo.Person TO dbo.Comment) ON DELETE CASCADE"_qs}},
        {"table properties in order",
         Table(u"dbo"_qs, u"Orders"_qs).FileGroup(u"PRIMARY"_qs),
         Table(u"dbo"_qs, u"Orders"_qs)
             .Kind(TableKind::Node)
             .FileGroup(u"DATA"_qs)
             .MemoryOptimized()
             .SystemVersioned(u"dbo.OrdersHistory"_qs),
         fileGroupsShown,
         {u"Kind: Table -> Graph node table"_qs, u"Filegroup: PRIMARY -> DATA"_qs, u"Memory optimized: No -> Yes"_qs,
          u"System versioning: only in the target: System-versioned"_qs,
          u"History table: only in the target: dbo.OrdersHistory"_qs}},
        {"filegroup ignored by default", Table(u"dbo"_qs, u"Orders"_qs).FileGroup(u"PRIMARY"_qs),
         Table(u"dbo"_qs, u"Orders"_qs).FileGroup(u"DATA"_qs), defaults, {}},
        {"external data",
         Table(u"dbo"_qs, u"Ext"_qs).External(External(u"src"_qs).Location(u"/a"_qs)),
         Table(u"dbo"_qs, u"Ext"_qs).External(External(u"src"_qs).FileFormat(u"csv"_qs).Remote(u"s"_qs, u"o"_qs)),
         defaults,
         {u"External data: DATA_SOURCE = src, LOCATION = /a -> DATA_SOURCE = src, FILE_FORMAT = csv, SCHEMA_NAME = s, "
          u"OBJECT_NAME = o"_qs}},
        {"descriptions and extended properties",
         Table(u"dbo"_qs, u"Orders"_qs)
             .Described(u"Orders"_qs)
             .Properties({Property(u"b"_qs, u"1"_qs), Property(u"a"_qs, u"x"_qs)})
             .Columns({Column(u"Id"_qs).Described(u"key"_qs).Properties({Property(u"p"_qs, u"1"_qs)})}),
         Table(u"dbo"_qs, u"Orders"_qs)
             .Properties({Property(u"b"_qs, u"2"_qs), Property(u"c"_qs, u""_qs)})
             .Columns({Column(u"Id"_qs).Properties({Property(u"p"_qs, u"2"_qs)})}),
         defaults,
         {u"Column Id description: only in the source: key"_qs, u"Column Id extended property p: 1 -> 2"_qs,
          u"Description: only in the source: Orders"_qs, u"Extended property a: only in the source: x"_qs,
          u"Extended property b: 1 -> 2"_qs, u"Extended property c: only in the target: "_qs}},
        {"descriptions and extended properties ignored",
         Table(u"dbo"_qs, u"Orders"_qs).Described(u"Orders"_qs).Properties({Property(u"a"_qs, u"x"_qs)}),
         Table(u"dbo"_qs, u"Orders"_qs), noExtended, {}},
    };
    for (const TableCase& c : cases) {
        const SchemaComparer comparer = Comparer(c.options);
        EXPECT_EQ(Lines(comparer.CompareTable(c.source, c.target)), c.expected) << c.name;
    }
}

TEST(TableComparison, ColumnTexts)
{
    const auto col = [](const ColumnInfo& c, bool named, const SchemaComparer& comparer, bool fromSource = true) {
        return comparer.ColumnText(c, named, fromSource ? comparer.Source() : comparer.Target());
    };
    const SchemaComparer same = Comparer();
    const SchemaComparer differ = Comparer({}, u"Latin1_General_CI_AS"_qs, CI);
    const ColumnInfo name =
        Column(u"Name"_qs, u"nvarchar(50)"_qs).Collate(u"Latin1_General_CI_AS"_qs).Default(u"(N'')"_qs, u"DF_Customer_Name"_qs);
    EXPECT_EQ(col(name, true, differ), u"nvarchar(50) COLLATE Latin1_General_CI_AS NOT NULL CONSTRAINT DF_Customer_Name DEFAULT (N'')");
    EXPECT_EQ(col(name, false, differ), u"nvarchar(50) COLLATE Latin1_General_CI_AS NOT NULL DEFAULT (N'')");
    const ColumnInfo ownCollation = Column(u"N"_qs, u"nvarchar(5)"_qs).Collate(CI);
    EXPECT_EQ(col(ownCollation, true, same), u"nvarchar(5) NOT NULL");
    EXPECT_EQ(col(ownCollation, true, differ, false), u"nvarchar(5) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL");
    EXPECT_EQ(col(ownCollation, true, Comparer(Options([](auto& o) { o.IgnoreCollations = true; }), u"x"_qs, CI), false),
              u"nvarchar(5) NOT NULL");
    EXPECT_EQ(col(Column(u"Id"_qs).Identity(), true, same), u"int IDENTITY(1,1) NOT NULL");
    EXPECT_EQ(col(Column(u"Id"_qs).Identity(u"100"_qs, u"5"_qs), true,
                  Comparer(Options([](auto& o) { o.IgnoreIdentitySeed = true; }))),
              u"int IDENTITY NOT NULL");
    const ColumnInfo everything = Column(u"S"_qs, u"varbinary(max)"_qs)
                                      .Sparse()
                                      .GeneratedAlways(u"AS_ROW_START"_qs)
                                      .RowGuid()
                                      .Encrypted(Encryption(u"CEK1"_qs))
                                      .Masked(u"default()"_qs)
                                      .Null();
    EXPECT_EQ(col(everything, true, same),
              u"varbinary(max) SPARSE GENERATED ALWAYS AS ROW START ROWGUIDCOL ENCRYPTED WITH (CEK1, DETERMINISTIC, "
              u"AEAD_AES_256_CBC_HMAC_SHA_256) MASKED WITH (default()) NULL");
    EXPECT_EQ(col(everything, true, Comparer(Options([](auto& o) { o.IgnoreMasking = true; }))),
              u"varbinary(max) SPARSE GENERATED ALWAYS AS ROW START ROWGUIDCOL ENCRYPTED WITH (CEK1, DETERMINISTIC, "
              u"AEAD_AES_256_CBC_HMAC_SHA_256) NULL");
    EXPECT_EQ(col(Column(u"C"_qs).ComputedAs(u"([a]*(2))"_qs).Null(), true, same), u"AS ([a]*(2))");
}

TEST(TableComparison, TablePermissionsAreTheTablesOwn)
{
    const auto grant = [](const QString& target) { return Grant(u"app"_qs, u"SELECT"_qs).OnObject(target).Build(); };
    const SchemaComparer comparer(
        Database().Tables({Table(u"dbo"_qs, u"T"_qs)}).Permissions({grant(u"dbo.T"_qs), grant(u"dbo.U"_qs),
                                                                     Grant(u"app"_qs, u"UPDATE"_qs).OnObject(u"DBO.t"_qs, u"Qty"_qs)}),
        Database().Tables({Table(u"dbo"_qs, u"T"_qs)}).Permissions({grant(u"dbo.U"_qs),
                                                                     Grant(u"app"_qs, u"SELECT"_qs).OnObject(u"dbo.T"_qs).WithGrantOption()}),
        {});
    EXPECT_EQ(Lines(comparer.CompareTable(comparer.Source().Tables[0], comparer.Target().Tables[0])),
              (QStringList{u"Permission: only in the source: GRANT SELECT TO app"_qs,
                           u"Permission: only in the source: GRANT UPDATE (Qty) TO app"_qs,
                           u"Permission: only in the target: GRANT SELECT TO app WITH GRANT OPTION"_qs}));
}
