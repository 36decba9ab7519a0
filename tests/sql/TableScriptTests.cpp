#include "core/Exception.h"
#include "sql/schema/TableScript.h"
#include "support/schema/SchemaBuilder.h"
#include "tests/sql/ScriptTestText.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Sql::Schema;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Testing::Lines;
using Tarnwick::Testing::S;

namespace {

const QString DatabaseCollation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
const QString QuotedT = QStringLiteral("[dbo].[T]");

} // namespace

TEST(TableScript, QuotingAndLiterals)
{
    struct Case {
        QString actual;
        const char* expected;
    };
    const Case cases[] = {
        {TableScript::Quote(u"a]b"), "[a]]b]"},
        {TableScript::Quote(u"x[y"), "[x[y]"},
        {TableScript::Quote(u" x "), "[ x ]"},
        {TableScript::Quote(u""), "[]"},
        {TableScript::Quote(u"]]"), "[]]]]]"},
        {TableScript::QuoteName(u"dbo", u"T"), "[dbo].[T]"},
        {TableScript::QuoteName(u"a.b", u"c]"), "[a.b].[c]]]"},
        {TableScript::QuoteColumn(u"$node_id"), "$node_id"},
        {TableScript::QuoteColumn(u"$edge_id"), "$edge_id"},
        {TableScript::QuoteColumn(u"$from_id"), "$from_id"},
        {TableScript::QuoteColumn(u"$to_id"), "$to_id"},
        {TableScript::QuoteColumn(u"$NODE_ID"), "[$NODE_ID]"},
        {TableScript::QuoteColumn(u"a]"), "[a]]]"},
        {TableScript::Literal(u"O'Brien"), "N'O''Brien'"},
        {TableScript::Literal(u""), "N''"},
        {TableScript::Literal(u"''"), "N''''''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(c.actual), c.expected);
}

TEST(TableScript, SmallestTable)
{
    const TableInfo table = Table("dbo", "T").Columns({Column("Id")});
    EXPECT_EQ(S(TableScript::Create(table, DatabaseCollation)), "CREATE TABLE [dbo].[T]\n(\n    [Id] int NOT NULL\n)\nGO\n");
}

TEST(TableScript, OrderTableGoldenText)
{
    const TableInfo table =
        Table("dbo", "Order")
            .Columns({
                Column("Id").Identity(QStringLiteral("1"), QStringLiteral("1")),
                Column("CustomerId"),
                Column("Note", "nvarchar(100)").Null().Collate(DatabaseCollation),
                Column("Created", "datetime2(7)").Default("(sysdatetime())", QStringLiteral("DF_Order_Created")),
            })
            .Indexes({PrimaryKey("PK_Order", {"Id"}), Index("IX_Order_Customer", {"CustomerId"})})
            .Checks({Check("CK_Order_Id", "([Id]>(0))")})
            .ForeignKeys({ForeignKey("FK_Order_Customer", {"CustomerId"}, "dbo", "Customer", {"Id"}).Disabled()});

    EXPECT_EQ(Lines(TableScript::Create(table, DatabaseCollation)),
              (std::vector<std::string>{
                  "CREATE TABLE [dbo].[Order]",
                  "(",
                  "    [Id] int IDENTITY(1, 1) NOT NULL,",
                  "    [CustomerId] int NOT NULL,",
                  "    [Note] nvarchar(100) NULL,",
                  "    [Created] datetime2(7) NOT NULL CONSTRAINT [DF_Order_Created] DEFAULT (sysdatetime()),",
                  "    CONSTRAINT [PK_Order] PRIMARY KEY CLUSTERED ([Id]),",
                  "    CONSTRAINT [CK_Order_Id] CHECK ([Id]>(0))",
                  ")",
                  "GO",
                  "ALTER TABLE [dbo].[Order] ADD CONSTRAINT [FK_Order_Customer] FOREIGN KEY ([CustomerId]) "
                  "REFERENCES [dbo].[Customer] ([Id])",
                  "GO",
                  "ALTER TABLE [dbo].[Order] NOCHECK CONSTRAINT [FK_Order_Customer]",
                  "GO",
                  "CREATE NONCLUSTERED INDEX [IX_Order_Customer] ON [dbo].[Order] ([CustomerId])",
                  "GO",
              }));
}

TEST(TableScript, ColumnLines)
{
    struct Case {
        const char* what;
        ColumnInfo column;
        std::optional<QString> databaseCollation;
        const char* expected;
    };
    const Case cases[] = {
        {"identity without seed", Column("Id").Identity(std::nullopt, std::nullopt), DatabaseCollation,
         "[Id] int IDENTITY(1, 1) NOT NULL"},
        {"identity with seed", Column("Id", "bigint").Identity(QStringLiteral("100"), QStringLiteral("-5")),
         DatabaseCollation, "[Id] bigint IDENTITY(100, -5) NOT NULL"},
        {"database collation in other case",
         Column("n", "nvarchar(10)").Collate(QStringLiteral("sql_latin1_general_cp1_ci_as")), DatabaseCollation,
         "[n] nvarchar(10) NOT NULL"},
        {"other collation", Column("n", "nvarchar(10)").Collate(QStringLiteral("Latin1_General_BIN2")),
         DatabaseCollation, "[n] nvarchar(10) COLLATE Latin1_General_BIN2 NOT NULL"},
        {"unknown database collation", Column("n", "nvarchar(10)").Collate(DatabaseCollation), std::nullopt,
         "[n] nvarchar(10) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL"},
        {"no collation, unknown database collation", Column("n"), std::nullopt, "[n] int NOT NULL"},
        {"computed persisted not null", Column("c").ComputedAs("([a]+[b])", true), DatabaseCollation,
         "[c] AS ([a]+[b]) PERSISTED NOT NULL"},
        {"computed persisted nullable", Column("c").ComputedAs("([a]+[b])", true).Null(), DatabaseCollation,
         "[c] AS ([a]+[b]) PERSISTED"},
        {"computed not persisted, not null", Column("c").ComputedAs("([a]+[b])").Collate(QStringLiteral("X")),
         DatabaseCollation, "[c] AS ([a]+[b])"},
        {"default without a name", Column("d").Default("((0))"), DatabaseCollation, "[d] int NOT NULL DEFAULT ((0))"},
        {"default name without a default", Column("d").With([](ColumnInfo& c) { c.DefaultName = QStringLiteral("DF"); }),
         DatabaseCollation, "[d] int NOT NULL"},
        {"masked, quote doubled", Column("m", "varchar(20)").Null().Masked("partial(1,\"x'x\",0)"), DatabaseCollation,
         "[m] varchar(20) MASKED WITH (FUNCTION = 'partial(1,\"x''x\",0)') NULL"},
        {"encrypted", Column("e", "char(11)").Encrypted(Encryption("CEK]1", "DETERMINISTIC", "AEAD")),
         DatabaseCollation,
         "[e] char(11) ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = [CEK]]1], ENCRYPTION_TYPE = DETERMINISTIC, "
         "ALGORITHM = 'AEAD') NOT NULL"},
        {"quote in the algorithm doubled", Column("e", "int").Encrypted(Encryption("k", "RANDOMIZED", "x') --")),
         DatabaseCollation,
         "[e] int ENCRYPTED WITH (COLUMN_ENCRYPTION_KEY = [k], ENCRYPTION_TYPE = RANDOMIZED, ALGORITHM = 'x'') --') "
         "NOT NULL"},
        {"every piece in order",
         Column("all", "nvarchar(5)")
             .Collate(QStringLiteral("Latin1_General_BIN2"))
             .Sparse()
             .Masked("default()")
             .Identity()
             .RowGuid()
             .Null()
             .Default("(N'x')", QStringLiteral("DF_all")),
         DatabaseCollation,
         "[all] nvarchar(5) COLLATE Latin1_General_BIN2 SPARSE MASKED WITH (FUNCTION = 'default()') IDENTITY(1, 1) "
         "ROWGUIDCOL NULL CONSTRAINT [DF_all] DEFAULT (N'x')"},
        {"base type and generated-always are not written",
         Column("p", "dbo.Phone").BaseType(QStringLiteral("nvarchar(20)")).GeneratedAlways("AS_ROW_START"),
         DatabaseCollation, "[p] dbo.Phone NOT NULL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(TableScript::ColumnLine(c.column, c.databaseCollation)), c.expected) << c.what;
}

TEST(TableScript, ConstraintLines)
{
    struct Case {
        QString actual;
        const char* expected;
    };
    const Case cases[] = {
        {TableScript::KeyLine(PrimaryKey("PK", {"a", "b"})), "CONSTRAINT [PK] PRIMARY KEY CLUSTERED ([a], [b])"},
        {TableScript::KeyLine(PrimaryKey("PK", {"a"}, "NONCLUSTERED")), "CONSTRAINT [PK] PRIMARY KEY NONCLUSTERED ([a])"},
        {TableScript::KeyLine(UniqueKey("UQ", {}).Columns({Desc("a"), Key("$node_id"), Include("x")})),
         "CONSTRAINT [UQ] UNIQUE NONCLUSTERED ([a] DESC, $node_id)"},
        {TableScript::CheckLine(Check("CK", "[a]>(0)").Disabled()), "CONSTRAINT [CK] CHECK [a]>(0)"},
        {TableScript::EdgeLine(EdgeConstraint("EC", {Connection("g", "A", "g", "B"), Connection("g", "C", "h", "D")})),
         "CONSTRAINT [EC] CONNECTION ([g].[A] TO [g].[B], [g].[C] TO [h].[D])"},
        {TableScript::EdgeLine(EdgeConstraint("EC", {Connection("g", "A", "g", "B")}).OnDelete("CASCADE")),
         "CONSTRAINT [EC] CONNECTION ([g].[A] TO [g].[B]) ON DELETE CASCADE"},
        {TableScript::AddForeignKey(QuotedT, ForeignKey("FK", {"a", "b"}, "s", "R", {"x", "y"})
                                                 .OnDelete("SET_NULL")),
         "ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK] FOREIGN KEY ([a], [b]) REFERENCES [s].[R] ([x], [y]) "
         "ON DELETE SET NULL"},
        {TableScript::AddForeignKey(QuotedT, ForeignKey("FK", {"a"}, "s", "R", {"x"})
                                                 .OnDelete("CASCADE")
                                                 .OnUpdate("SET_DEFAULT")
                                                 .NotTrusted()),
         "ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [s].[R] ([x]) ON DELETE CASCADE "
         "ON UPDATE SET DEFAULT"},
        {TableScript::AddForeignKey(QuotedT, ForeignKey("FK", {"a"}, "s", "R", {"x"}).OnUpdate("CASCADE")),
         "ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [s].[R] ([x]) ON UPDATE CASCADE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(c.actual), c.expected);
}

TEST(TableScript, IndexStatements)
{
    struct Case {
        IndexInfo index;
        const char* statement;
    };
    const Case cases[] = {
        {Index("ix", {Desc("a"), Include("b")}).Unique().Filter("([a] IS NOT NULL)"),
         "CREATE UNIQUE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a] DESC) INCLUDE ([b]) WHERE ([a] IS NOT NULL)\nGO\n"},
        {Index("cx", {"a", "b"}, "CLUSTERED"), "CREATE CLUSTERED INDEX [cx] ON [dbo].[T] ([a], [b])\nGO\n"},
        {Index("cci", {"a"}, "CLUSTERED COLUMNSTORE").Filter("([a]>(0))"),
         "CREATE CLUSTERED COLUMNSTORE INDEX [cci] ON [dbo].[T]\nGO\n"},
        {Index("ncci", {Key("a"), Desc("b"), Include("c")}, "NONCLUSTERED COLUMNSTORE").Filter("([a]>(0))"),
         "CREATE NONCLUSTERED COLUMNSTORE INDEX [ncci] ON [dbo].[T] ([a], [b], [c]) WHERE ([a]>(0))\nGO\n"},
        {Index("gx", {Key("$from_id"), Key("$to_id"), Include("$edge_id")}),
         "CREATE NONCLUSTERED INDEX [gx] ON [dbo].[T] ($from_id, $to_id) INCLUDE ($edge_id)\nGO\n"},
        // Made, then disabled: SQL Server makes no index disabled.
        {Index("ix", {"a"}).Disabled(),
         "CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a])\nGO\nALTER INDEX [ix] ON [dbo].[T] DISABLE\nGO\n"},
        {Index("xi", {"doc"}, "XML"), "-- XML index [xi] is not scripted\n"},
        {Index("sp", {"shape"}, "SPATIAL"), "-- SPATIAL index [sp] is not scripted\n"},
        {Index("h]x", {"a"}, "NONCLUSTERED HASH"), "-- NONCLUSTERED HASH index [h]]x] is not scripted\n"},
        // JSON and vector indexes have paths and options of their own, and a type a later
        // server adds is not one these scripts know.
        {Index("jx", {"doc"}, "JSON"), "-- JSON index [jx] is not scripted\n"},
        {Index("vx", {"embedding"}, "VECTOR"), "-- VECTOR index [vx] is not scripted\n"},
        {Index("nx", {"a"}, "NEWER KIND"), "-- NEWER KIND index [nx] is not scripted\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(TableScript::IndexStatement(QuotedT, c.index)), c.statement);
        const std::optional<QString> create = TableScript::CreateIndex(QuotedT, c.index);
        EXPECT_EQ(create.has_value(), !QString::fromUtf8(c.statement).startsWith(u"--")) << c.statement;
    }
}

namespace {

// An index with its storage as the catalogue gives it.
IndexInfo Stored(IndexInfo index, int fillFactor, bool padded, bool ignoreDupKey, bool rowLocks, bool pageLocks,
                 QStringList compression, std::optional<QString> dataSpace = std::nullopt,
                 std::optional<QString> partitionColumn = std::nullopt)
{
    index.FillFactor = fillFactor;
    index.IsPadded = padded;
    index.IgnoreDupKey = ignoreDupKey;
    index.AllowRowLocks = rowLocks;
    index.AllowPageLocks = pageLocks;
    index.Compression = Names(compression);
    index.DataSpace = std::move(dataSpace);
    index.PartitionColumn = std::move(partitionColumn);
    return index;
}

} // namespace

// How an index or key is stored goes with it wherever it is made: the options that are
// not SQL Server's defaults, the compression of all or some partitions, its own
// filegroup or partition scheme.
TEST(TableScript, IndexStorageTravelsWithTheIndex)
{
    struct Case {
        const char* what;
        IndexInfo index;
        const char* storage;
    };
    const Case cases[] = {
        {"the defaults", Stored(Index("ix", {"a"}), 0, false, false, true, true, {}), ""},
        {"every rowstore option", Stored(Index("ix", {"a"}).Unique(), 80, true, true, false, false, {"PAGE"}),
         " WITH (PAD_INDEX = ON, FILLFACTOR = 80, IGNORE_DUP_KEY = ON, ALLOW_ROW_LOCKS = OFF, ALLOW_PAGE_LOCKS = OFF, "
         "DATA_COMPRESSION = PAGE)"},
        {"every partition alike", Stored(Index("ix", {"a"}), 0, false, false, true, true, {"ROW", "ROW", "ROW"}),
         " WITH (DATA_COMPRESSION = ROW)"},
        {"partition by partition",
         Stored(Index("ix", {"a"}), 0, false, false, true, true, {"NONE", "PAGE", "ROW", "PAGE"}, QStringLiteral("ps"),
                QStringLiteral("d")),
         " WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (2, 4), DATA_COMPRESSION = ROW ON PARTITIONS (3)) ON [ps]([d])"},
        {"its own filegroup", Stored(Index("ix", {"a"}), 0, false, false, true, true, {}, QStringLiteral("ARCH]IVE")),
         " ON [ARCH]]IVE]"},
        // A clustered columnstore index reads no locks and no fill factor (SQL Server shows
        // them off); only its archive compression is its own.
        {"columnstore", Stored(Index("cci", {"a"}, "CLUSTERED COLUMNSTORE"), 0, false, false, false, false, {"COLUMNSTORE_ARCHIVE"}),
         " WITH (DATA_COMPRESSION = COLUMNSTORE_ARCHIVE)"},
        {"columnstore by default", Stored(Index("cci", {"a"}, "CLUSTERED COLUMNSTORE"), 0, false, false, false, false, {}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(TableScript::IndexStorage(c.index)), c.storage) << c.what;

    const IndexInfo key = Stored(UniqueKey("UQ", {"k"}), 90, true, false, true, false, {"PAGE"}, QStringLiteral("ARCHIVE"));
    EXPECT_EQ(S(TableScript::KeyLine(key)),
              "CONSTRAINT [UQ] UNIQUE NONCLUSTERED ([k]) WITH (PAD_INDEX = ON, FILLFACTOR = 90, ALLOW_PAGE_LOCKS = OFF, "
              "DATA_COMPRESSION = PAGE) ON [ARCHIVE]");
    EXPECT_EQ(S(*TableScript::CreateIndex(QuotedT, Stored(Index("ix", {"a"}).Filter("([a]>(0))"), 70, false, false, true,
                                                          true, {}, QStringLiteral("ARCHIVE")))),
              "CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) WHERE ([a]>(0)) WITH (FILLFACTOR = 70) ON [ARCHIVE]");
    EXPECT_EQ(S(*TableScript::CreateIndex(QuotedT, Stored(Index("cci", {"a"}, "CLUSTERED COLUMNSTORE"), 0, false, false,
                                                          false, false, {"COLUMNSTORE_ARCHIVE"}))),
              "CREATE CLUSTERED COLUMNSTORE INDEX [cci] ON [dbo].[T] WITH (DATA_COMPRESSION = COLUMNSTORE_ARCHIVE)");
}

// A table made from its script is the table the catalogue read: an untrusted check is
// turned off and on again without checking, user statistics are made, and disabled
// indexes and keys are disabled last, the clustered one after the others.
TEST(TableScript, ANewTableKeepsTrustStatisticsAndDisabledIndexes)
{
    CheckConstraintInfo untrusted = Check("CK_a", "([a]>(0))");
    untrusted.IsNotTrusted = true;
    const TableInfo table =
        Table("dbo", "T")
            .Columns({Column("a"), Column("b").Null()})
            .Indexes({PrimaryKey("PK", {"a"}).Disabled(), Index("IX_b", {"b"}).Unique().Disabled(), Index("IX_ab", {"a", "b"})})
            .Checks({untrusted, Check("CK_b", "([b]>(0))").Disabled()})
            .With([](TableInfo& t) {
                t.Statistics = ListOf<StatisticsInfo>(
                    {StatisticsInfo{QStringLiteral("ST_b"), Names({"b", "a"}), QStringLiteral("([b] IS NOT NULL)"), true},
                     StatisticsInfo{QStringLiteral("ST_a"), Names({"a"}), std::nullopt, false}});
            });
    EXPECT_EQ(Lines(TableScript::Create(table, DatabaseCollation)),
              (std::vector<std::string>{
                  "CREATE TABLE [dbo].[T]", "(", "    [a] int NOT NULL,", "    [b] int NULL,",
                  "    CONSTRAINT [PK] PRIMARY KEY CLUSTERED ([a]),", "    CONSTRAINT [CK_a] CHECK ([a]>(0)),",
                  "    CONSTRAINT [CK_b] CHECK ([b]>(0))", ")", "GO",
                  "ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [CK_a]", "GO",
                  "ALTER TABLE [dbo].[T] CHECK CONSTRAINT [CK_a]", "GO",
                  "ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [CK_b]", "GO",
                  "CREATE UNIQUE NONCLUSTERED INDEX [IX_b] ON [dbo].[T] ([b])", "GO",
                  "CREATE NONCLUSTERED INDEX [IX_ab] ON [dbo].[T] ([a], [b])", "GO",
                  "CREATE STATISTICS [ST_b] ON [dbo].[T] ([b], [a]) WHERE ([b] IS NOT NULL) WITH NORECOMPUTE", "GO",
                  "CREATE STATISTICS [ST_a] ON [dbo].[T] ([a])", "GO",
                  "ALTER INDEX [IX_b] ON [dbo].[T] DISABLE", "GO",
                  "ALTER INDEX [PK] ON [dbo].[T] DISABLE", "GO"}));

    // A new table is not partitioned: what lives with it keeps a compression for all its
    // partitions, but not one per partition, which the script says it leaves out.
    const TableInfo partitioned =
        Table("dbo", "P")
            .Columns({Column("a"), Column("d", "date")})
            .Indexes({Stored(PrimaryKey("PK_P", {"a", "d"}), 0, false, false, true, true, {"NONE", "PAGE"}),
                      Stored(Index("IX_d", {"d"}), 0, false, false, true, true, {"ROW", "ROW"})});
    EXPECT_EQ(Lines(TableScript::Create(partitioned, DatabaseCollation)),
              (std::vector<std::string>{
                  "-- The compression of each partition of [PK_P] is not scripted, since the table's partitioning is not",
                  "CREATE TABLE [dbo].[P]", "(", "    [a] int NOT NULL,", "    [d] date NOT NULL,",
                  "    CONSTRAINT [PK_P] PRIMARY KEY CLUSTERED ([a], [d])", ")", "GO",
                  "CREATE NONCLUSTERED INDEX [IX_d] ON [dbo].[P] ([d]) WITH (DATA_COMPRESSION = ROW)", "GO"}));
}

TEST(TableScript, TableForms)
{
    struct Case {
        const char* what;
        TableInfo table;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"edge table without body", Table("s", "t").Kind(TableKind::Edge), {"CREATE TABLE [s].[t] AS EDGE", "GO"}},
        {"node table with columns",
         Table("s", "n").Kind(TableKind::Node).Columns({Column("Name", "nvarchar(50)")}),
         {"CREATE TABLE [s].[n]", "(", "    [Name] nvarchar(50) NOT NULL", ")", "AS NODE", "GO"}},
        {"edge table with a disabled edge constraint and a disabled check",
         Table("s", "e")
             .Kind(TableKind::Edge)
             .Checks({Check("CK", "([w]>(0))").Disabled()})
             .EdgeConstraints({EdgeConstraint("EC", {Connection("s", "A", "s", "B")}).Disabled()}),
         {"CREATE TABLE [s].[e]", "(", "    CONSTRAINT [CK] CHECK ([w]>(0)),",
          "    CONSTRAINT [EC] CONNECTION ([s].[A] TO [s].[B])", ")", "AS EDGE", "GO",
          "ALTER TABLE [s].[e] NOCHECK CONSTRAINT [CK]", "GO", "ALTER TABLE [s].[e] NOCHECK CONSTRAINT [EC]", "GO"}},
        {"plain table without body", Table("s", "empty"), {"CREATE TABLE [s].[empty]", "GO"}},
        {"unique constraints stay in the table, in index order",
         Table("dbo", "T")
             .Columns({Column("a"), Column("b")})
             .Indexes({UniqueKey("UQ_b", {"b"}), Index("IX_a", {"a"}), PrimaryKey("PK", {"a"})}),
         {"CREATE TABLE [dbo].[T]", "(", "    [a] int NOT NULL,", "    [b] int NOT NULL,",
          "    CONSTRAINT [UQ_b] UNIQUE NONCLUSTERED ([b]),", "    CONSTRAINT [PK] PRIMARY KEY CLUSTERED ([a])", ")",
          "GO", "CREATE NONCLUSTERED INDEX [IX_a] ON [dbo].[T] ([a])", "GO"}},
        {"memory-optimized and system-versioned",
         Table("dbo", "T").MemoryOptimized().SystemVersioned("hist.T_History").Columns({Column("a")}).Indexes(
             {Index("xi", {"a"}, "XML")}),
         {"-- Memory-optimized table: WITH (MEMORY_OPTIMIZED = ON) is not scripted",
          "-- System-versioned table with history in hist.T_History: the PERIOD and SYSTEM_VERSIONING options are "
          "not scripted",
          "CREATE TABLE [dbo].[T]", "(", "    [a] int NOT NULL", ")", "GO", "-- XML index [xi] is not scripted"}},
        {"ledger table: its options and the ledger's columns are SQL Server's",
         Table("dbo", "Accounts").Ledger("APPEND_ONLY_LEDGER_TABLE").Columns({Column("a")}),
         {"-- Ledger table (APPEND_ONLY_LEDGER_TABLE): the LEDGER option, the ledger view and the ledger's own "
          "columns are not scripted",
          "CREATE TABLE [dbo].[Accounts]", "(", "    [a] int NOT NULL", ")", "GO"}},
        {"ledger table with dropped columns, which are named and left out",
         Table("dbo", "Accounts").Ledger("UPDATABLE_LEDGER_TABLE").Columns({Column("a")}).With([](TableInfo& t) {
             t.DroppedLedgerColumns = Names({"MSSQL_DroppedLedgerColumn_b_1", "MSSQL_DroppedLedgerColumn_c\n_2"});
         }),
         {"-- Ledger table (UPDATABLE_LEDGER_TABLE): the LEDGER option, the ledger view and the ledger's own "
          "columns are not scripted",
          "-- Dropped ledger columns, which SQL Server keeps for the ledger, are not scripted: "
          "[MSSQL_DroppedLedgerColumn_b_1], [MSSQL_DroppedLedgerColumn_c _2]",
          "CREATE TABLE [dbo].[Accounts]", "(", "    [a] int NOT NULL", ")", "GO"}},
        {"FileTable leaves everything else out",
         Table("dbo", "Docs")
             .Kind(TableKind::FileTable)
             .Columns({Column("name", "nvarchar(255)")})
             .Indexes({PrimaryKey("PK", {"stream_id"}), Index("IX", {"name"})}),
         {"-- FileTable: SQL Server makes its columns, keys and indexes; the FILETABLE_DIRECTORY and "
          "FILETABLE_COLLATE_FILENAME options are not scripted",
          "CREATE TABLE [dbo].[Docs] AS FILETABLE", "GO"}},
        {"external table with only a data source",
         Table("ext", "Sales").External(External("ds")).Columns({Column("Id"), Column("Name", "nvarchar(50)").Null()}),
         {"-- External table: reject and distribution options, if set, are not scripted",
          "CREATE EXTERNAL TABLE [ext].[Sales]", "(", "    [Id] int NOT NULL,", "    [Name] nvarchar(50) NULL", ")",
          "WITH (DATA_SOURCE = [ds])", "GO"}},
        {"external table with every option",
         Table("ext", "Sales")
             .External(External("ds").Location("/data/o'k/").FileFormat("csv]").Remote(QStringLiteral("rs"),
                                                                                        QStringLiteral("ro")))
             .Columns({Column("Id")})
             .Indexes({Index("IX", {"Id"})}),
         {"-- External table: reject and distribution options, if set, are not scripted",
          "CREATE EXTERNAL TABLE [ext].[Sales]", "(", "    [Id] int NOT NULL", ")",
          "WITH (DATA_SOURCE = [ds], LOCATION = N'/data/o''k/', FILE_FORMAT = [csv]]], SCHEMA_NAME = N'rs', "
          "OBJECT_NAME = N'ro')",
          "GO"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(TableScript::Create(c.table, DatabaseCollation)), c.lines) << c.what;
}

TEST(TableScript, ExternalStatementRefusesAnOrdinaryTable)
{
    try {
        TableScript::ExternalStatement(QuotedT, Table("dbo", "T"), DatabaseCollation);
        FAIL() << "no failure";
    } catch (const Tarnwick::Core::ArgumentException& e) {
        EXPECT_EQ(S(e.ArgumentName()), "Table");
        EXPECT_TRUE(e.Message().startsWith(u"The table is not an external table.")) << S(e.Message());
    }
}
