// The catalogue reader against scripted servers that answer with the sample catalogues,
// row shapes as SQL Server sends them.

#include "CatalogueReadTestKit.h"

#include "core/Exception.h"
#include "sql/SqlErrors.h"
#include "sql/schema/SchemaCatalog.h"
#include "sql/schema/TableScript.h"
#include "support/catalogue/CatalogueGenerator.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/catalogue/ModelPrint.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace CatalogueReadTest;
using namespace Tarnwick;
using namespace Tarnwick::Sql::Schema;

class SchemaReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrustTestAuthority(); }
};

QString GoldenPath(const QString& name)
{
    return T::CatalogueDataFolder() + QStringLiteral("/golden/") + name + QStringLiteral(".txt");
}

// Compares with the reviewed print; TARNWICK_WRITE_GOLDEN=1 writes it instead, for review.
void ExpectGolden(const QString& name, QString print)
{
    // The scripted server's port changes from run to run.
    static const QRegularExpression port(QStringLiteral("localhost,\\d+"));
    print.replace(port, QStringLiteral("localhost,PORT"));
    QFile file(GoldenPath(name));
    if (qEnvironmentVariableIntValue("TARNWICK_WRITE_GOLDEN") == 1) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(print.toUtf8());
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing golden file " << file.fileName().toStdString();
    const QStringList expected = QString::fromUtf8(file.readAll()).split(u'\n');
    const QStringList actual = print.split(u'\n');
    for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const QString e = expected.value(i, QStringLiteral("(end)"));
        const QString a = actual.value(i, QStringLiteral("(end)"));
        if (e != a) {
            ADD_FAILURE() << name.toStdString() << " line " << i + 1 << "\n expected: " << e.toStdString()
                          << "\n actual:   " << a.toStdString();
            return;
        }
    }
}

TEST_F(SchemaReaderTest, SamplesReadAsTheirReviewedPrints)
{
    const struct {
        const char* golden;
        T::CatalogueSample sample;
    } cases[] = {
        {"source", T::CatalogueSample::Load(QStringLiteral("source"))},
        {"target", T::CatalogueSample::Load(QStringLiteral("target"))},
        {"source-azure", T::CatalogueSample::Load(QStringLiteral("source")).AsAzure()},
        {"target-2016", T::CatalogueSample::Load(QStringLiteral("target")).AsSqlServer2016()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        ExpectGolden(QString::fromLatin1(c.golden), T::PrintModel(ReadSample(c.sample)));
    }
}

template <typename T, typename Pred>
const T& Find(const Core::SharedList<T>& list, Pred pred)
{
    for (const T& item : list)
        if (pred(item))
            return item;
    throw std::runtime_error("not in the model");
}

template <typename T>
const T& Named(const Core::SharedList<T>& list, const QString& name)
{
    return Find(list, [&](const T& item) { return item.Name == name; });
}

QStringList Texts(const Core::SharedList<QString>& list)
{
    return QStringList(list.List());
}

TEST_F(SchemaReaderTest, ReadsEveryKindAsTheCatalogueSaysIt)
{
    const DatabaseSchema s = ReadSample(T::CatalogueSample::Load(QStringLiteral("source")));
    const auto table = [&](const char* name) -> const TableInfo& { return Named(s.Tables, QString::fromLatin1(name)); };
    const auto routine = [&](const char* name) -> const RoutineInfo& {
        return Named(s.Routines, QString::fromLatin1(name));
    };
    const auto column = [](const TableInfo& t, const char* name) -> const ColumnInfo& {
        return Named(t.Columns, QString::fromLatin1(name));
    };
    const auto principal = [&](const char* name) -> const PrincipalInfo& {
        return Named(s.Principals, QString::fromUtf8(name));
    };

    const struct {
        const char* what;
        std::function<void()> check;
    } cases[] = {
        {"graph tables keep no internal columns; pseudo-columns by their names",
         [&] {
             EXPECT_EQ(table("Person").Kind, TableKind::Node);
             EXPECT_EQ(table("Person").Columns.size(), 1);
             EXPECT_EQ(table("Person").Indexes[0].Columns[0].Name, QStringLiteral("$node_id"));
             const auto& edgeIndex = table("Knows").Indexes[0];
             EXPECT_EQ(edgeIndex.Columns[1].Name, QStringLiteral("$to_id"));
         }},
        {"an edge constraint with two clauses has two connections in clause order",
         [&] {
             ASSERT_EQ(table("Knows").EdgeConstraints.size(), 2);
             const auto& connections = Named(table("Knows").EdgeConstraints, QStringLiteral("EC_Knows")).Connections;
             ASSERT_EQ(connections.size(), 2);
             EXPECT_EQ(connections[1].ToFullName(), QStringLiteral("dbo.Customers"));
         }},
        {"an alias-typed column names its type and keeps the system type under it",
         [&] {
             EXPECT_EQ(column(table("Customers"), "Phone").Type, QStringLiteral("dbo.Phone"));
             EXPECT_EQ(column(table("Customers"), "Phone").BaseType, QStringLiteral("nvarchar(20)"));
             EXPECT_EQ(column(table("Customers"), "Name").BaseType, QStringLiteral("nvarchar(100)"));
             EXPECT_EQ(column(table("Customers"), "Location").BaseType, QStringLiteral("dbo.Point"));
             EXPECT_FALSE(Named(s.Views, QStringLiteral("vCustomers")).Columns[0].BaseType.has_value());
         }},
        {"encryption without an algorithm name has an empty algorithm",
         [&] {
             const auto& secret = column(table("Customers"), "Secret");
             ASSERT_TRUE(secret.Encryption.has_value());
             EXPECT_EQ(secret.Encryption->Algorithm, QString());
             EXPECT_EQ(secret.Encryption->Type, QStringLiteral("RANDOMIZED"));
             EXPECT_FALSE(column(table("Customers"), "Name").Encryption.has_value());
         }},
        {"a scalar function's return value is its return type, not a parameter",
         [&] {
             EXPECT_EQ(routine("CustomerName").ReturnType, QStringLiteral("nvarchar(100)"));
             EXPECT_EQ(routine("CustomerName").Parameters.size(), 1);
             EXPECT_FALSE(routine("PlaceOrder").ReturnType.has_value());
             EXPECT_EQ(routine("PlaceOrder").Parameters[1].Type, QStringLiteral("dbo.OrderLines"));
             EXPECT_TRUE(routine("PlaceOrder").Parameters[1].IsReadOnly);
             EXPECT_EQ(routine("PlaceOrder").ExecuteAs, QStringLiteral("OWNER"));
         }},
        {"a CLR procedure has no definition and its flags are false",
         [&] {
             EXPECT_FALSE(routine("ClrExport").Definition.has_value());
             EXPECT_FALSE(routine("ClrExport").UsesAnsiNulls);
         }},
        {"definitions are trimmed at both ends",
         [&] {
             EXPECT_TRUE(routine("CustomerName").Definition->startsWith(QStringLiteral("CREATE FUNCTION")));
             EXPECT_TRUE(Named(s.Views, QStringLiteral("vCustomers")).Definition->endsWith(u's'));
             EXPECT_TRUE(Named(s.Triggers, QStringLiteral("trCustomersAudit")).Definition->endsWith(u')'));
         }},
        {"trigger events in order; none gives an empty list; a database trigger has no schema",
         [&] {
             EXPECT_EQ(Texts(Named(s.Triggers, QStringLiteral("trCustomersAudit")).Events),
                       QStringList({QStringLiteral("INSERT"), QStringLiteral("UPDATE")}));
             EXPECT_TRUE(Named(s.Triggers, QStringLiteral("trOrdersNoEvents")).Events.isEmpty());
             EXPECT_FALSE(s.Triggers[0].Schema.has_value());
             EXPECT_EQ(s.Triggers[0].FullName(), QStringLiteral("ddlAudit"));
         }},
        {"sequence caches: none, the server's default, a size; types written whole",
         [&] {
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("InvoiceNumbers")).Cache, QStringLiteral("NO CACHE"));
             EXPECT_FALSE(Named(s.Sequences, QStringLiteral("Batch")).Cache.has_value());
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("OrderNumbers")).Cache, QStringLiteral("50"));
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("InvoiceNumbers")).Type, QStringLiteral("decimal(12,0)"));
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("Tickets")).Type, QStringLiteral("dbo.Counter"));
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("OrderNumbers")).Type, QStringLiteral("bigint"));
         }},
        {"table types keep identity and computed columns; views do not",
         [&] {
             const auto& lines = Named(s.UserTypes, QStringLiteral("OrderLines"));
             EXPECT_EQ(lines.Columns[0].IdentitySeed, QStringLiteral("1"));
             EXPECT_EQ(lines.Columns[3].Computed, QStringLiteral("([Quantity]*[Price])"));
             const auto& view = Named(s.Views, QStringLiteral("vCustomers"));
             EXPECT_TRUE(view.Columns[0].IsIdentity);
             EXPECT_FALSE(view.Columns[0].IdentitySeed.has_value());
             EXPECT_EQ(Named(s.UserTypes, QStringLiteral("Phone")).BaseType, QStringLiteral("nvarchar(20)"));
         }},
        {"descriptions are not properties; the tools' marker is never listed",
         [&] {
             EXPECT_EQ(column(table("Customers"), "Name").Description, QStringLiteral("The customer's name."));
             EXPECT_TRUE(column(table("Customers"), "Name").ExtendedProperties.isEmpty());
             EXPECT_EQ(column(table("Customers"), "Email").ExtendedProperties[0].Name, QStringLiteral("Sensitivity"));
             EXPECT_EQ(table("Customers").ExtendedProperties.size(), 9);
             EXPECT_EQ(s.Properties.Description, QStringLiteral("Sales and orders."));
             EXPECT_EQ(Named(s.Schemas, QStringLiteral("Sales")).ExtendedProperties.size(), 1);
             EXPECT_EQ(routine("PlaceOrder").ExtendedProperties[0].Value, PropertyValue()) << "NULL, not the empty text";
         }},
        {"descriptions of parameters, types, principals, triggers, sequences and synonyms",
         [&] {
             EXPECT_EQ(routine("PlaceOrder").Parameters[0].Description, QStringLiteral("Who orders."));
             EXPECT_EQ(Named(s.UserTypes, QStringLiteral("Phone")).Description, QStringLiteral("A phone number."));
             EXPECT_EQ(principal("app_user").Description, QStringLiteral("The application."));
             EXPECT_EQ(s.Triggers[0].Description, QStringLiteral("Audits DDL."));
             EXPECT_EQ(Named(s.Sequences, QStringLiteral("OrderNumbers")).Description,
                       QStringLiteral("Order numbers."));
             EXPECT_EQ(Named(s.Synonyms, QStringLiteral("Clients")).Description, QStringLiteral("Old name."));
         }},
        {"roles in roles: memberships both ways, in role-name order",
         [&] {
             EXPECT_EQ(Texts(principal("app_user").MemberOf), QStringList({QStringLiteral("Readers")}));
             EXPECT_EQ(Texts(principal("Readers").Members),
                       QStringList({QStringLiteral("Writers"), QStringLiteral("app_user"), QStringLiteral("Data Team")}));
             EXPECT_EQ(Texts(principal("Writers").MemberOf), QStringList({QStringLiteral("Readers")}));
             EXPECT_EQ(Texts(principal("CORP\\Admins").MemberOf), QStringList({QStringLiteral("db_datareader")}));
             EXPECT_EQ(principal("dbo").Login, QStringLiteral("sa"));
         }},
        {"dependencies of constraints and unread objects are dropped; a view's stays",
         [&] {
             for (const auto& d : s.Dependencies) {
                 EXPECT_NE(d.Referencing, QStringLiteral("dbo.CK_Customers_Email"));
                 EXPECT_NE(d.Referencing, QStringLiteral("dbo.sysdiagrams_helper"));
             }
             EXPECT_EQ(s.Uses(u"dbo.vCustomers").size(), 2);
             EXPECT_EQ(s.Uses(u"dbo.PlaceOrder")[0].ReferencedType, QStringLiteral("TYPE"));
         }},
        {"space, files and options",
         [&] {
             EXPECT_FALSE(table("AuditLog").Space.has_value());
             EXPECT_EQ(table("Orders").Space->ReservedKb, 1600 * 8);
             EXPECT_EQ(s.Properties.Files[0].Growth, 64);
             EXPECT_FALSE(s.Properties.Files[0].MaxSizeMb.has_value());
             EXPECT_EQ(s.Properties.Files[1].Growth, 10);
             EXPECT_TRUE(s.Properties.Files[1].GrowthIsPercent);
             EXPECT_EQ(s.Properties.Options.size(), 27);
             EXPECT_EQ(s.Properties.Options[23].Name, QStringLiteral("Target recovery time (seconds)"));
             EXPECT_EQ(s.Properties.Options[23].Value, QStringLiteral("60"));
             EXPECT_EQ(s.Properties.Options[7].Value, QStringLiteral("CHECKSUM"));
         }},
        {"a marked table is not read, and neither are its rows",
         [&] {
             for (const auto& t : s.Tables)
                 EXPECT_NE(t.Name, QStringLiteral("sysdiagrams"));
             EXPECT_EQ(s.Tables.size(), 16);
         }},
        {"tables of every kind and flag",
         [&] {
             EXPECT_EQ(table("ExternalSales").External->Location, QStringLiteral("/sales/2024/"));
             EXPECT_EQ(table("Documents").Kind, TableKind::FileTable);
             EXPECT_EQ(table("Prices").HistoryTable, QStringLiteral("dbo.PricesHistory"));
             EXPECT_EQ(column(table("Prices"), "ValidFrom").GeneratedAlways, QStringLiteral("AS_ROW_START"));
             EXPECT_TRUE(table("SessionCache").IsMemoryOptimized);
             EXPECT_EQ(table("Orders").FileGroup, QStringLiteral("psOrderDate"));
             EXPECT_EQ(table("Orders").ForeignKeys[0].OnUpdate, QStringLiteral("SET_NULL"));
             EXPECT_EQ(Texts(table("Orders").ForeignKeys[2].ReferencedColumns),
                       QStringList({QStringLiteral("Code"), QStringLiteral("CustomerId")}));
             EXPECT_FALSE(table("Orders").CheckConstraints[0].Column.has_value());
             EXPECT_EQ(table("Orders").Indexes[0].Name, QStringLiteral("PK_Orders"));
             EXPECT_EQ(column(table("Orders"), "OrderId").IdentitySeed, QStringLiteral("1000"));
             EXPECT_TRUE(column(table("Orders"), "TotalWithTax").IsPersisted);
         }},
        {"the partitioning column SQL Server adds to an index is not one of its columns; a named one is",
         [&] {
             const auto names = [&](const char* index) {
                 QStringList list;
                 for (const IndexColumn& c : Named(table("Orders").Indexes, QString::fromLatin1(index)).Columns)
                     list << c.Name + (c.IsIncluded ? QStringLiteral(" (included)") : QString());
                 return list;
             };
             EXPECT_EQ(names("IX_Orders_Region"), QStringList({QStringLiteral("Region")}));
             EXPECT_EQ(names("PK_Orders"), QStringList({QStringLiteral("OrderId"), QStringLiteral("OrderDate")}));
             EXPECT_EQ(names("CCI_Orders"), QStringList({QStringLiteral("Total (included)")}));
             EXPECT_EQ(TableScript::IndexStatement(QStringLiteral("[Sales].[Orders]"),
                                                   Named(table("Orders").Indexes, QStringLiteral("IX_Orders_Region"))),
                       QStringLiteral("CREATE NONCLUSTERED INDEX [IX_Orders_Region] ON [Sales].[Orders] ([Region])\nGO\n"));
         }},
        {"a table type's column keeps its description and properties (class 8, under the type)",
         [&] {
             const auto& lines = Named(s.UserTypes, QStringLiteral("OrderLines"));
             EXPECT_EQ(lines.Columns[1].Description, QStringLiteral("How many."));
             ASSERT_EQ(lines.Columns[2].ExtendedProperties.size(), 1);
             EXPECT_EQ(lines.Columns[2].ExtendedProperties[0], (ExtendedProperty{QStringLiteral("Currency"), QStringLiteral("EUR")}));
         }},
        {"a vector column is declared with its dimensions; json, xml and geography as named",
         [&] {
             EXPECT_EQ(column(table("Shapes"), "Embedding").Type, QStringLiteral("vector(3)"));
             EXPECT_EQ(column(table("Shapes"), "Attributes").Type, QStringLiteral("json"));
             EXPECT_EQ(column(table("Shapes"), "Area").Type, QStringLiteral("geography"));
         }},
        {"index types the scripts cannot write whole are left out with a comment line",
         [&] {
             const QString script = TableScript::Create(table("Shapes"), s.Properties.Collation);
             for (const char* line : {"-- JSON index [JIX_Shapes_Attributes] is not scripted\n",
                                      "-- XML index [PXML_Shapes_Doc] is not scripted\n",
                                      "-- SPATIAL index [SIX_Shapes_Area] is not scripted\n"})
                 EXPECT_TRUE(script.contains(QString::fromLatin1(line))) << line << "\n" << script.toStdString();
             EXPECT_FALSE(script.contains(QStringLiteral("CREATE JSON"))) << script.toStdString();
             EXPECT_TRUE(TableScript::Create(table("SalesFacts"), s.Properties.Collation)
                             .contains(QStringLiteral("CREATE CLUSTERED COLUMNSTORE INDEX [CCI_SalesFacts] ON [dbo].[SalesFacts]\nGO\n")));
         }},
        {"ledger tables are kept without the ledger's columns; their history, dropped ones and views are not read",
         [&] {
             EXPECT_EQ(table("Accounts").LedgerType, QStringLiteral("UPDATABLE_LEDGER_TABLE"));
             EXPECT_EQ(table("Receipts").LedgerType, QStringLiteral("APPEND_ONLY_LEDGER_TABLE"));
             EXPECT_FALSE(table("Customers").LedgerType.has_value());
             EXPECT_EQ(table("Accounts").Columns.size(), 2);
             EXPECT_EQ(table("Receipts").Columns.size(), 2);
             EXPECT_FALSE(table("Accounts").HistoryTable.has_value());
             for (const auto& t : s.Tables)
                 EXPECT_FALSE(t.Name.startsWith(QStringLiteral("MSSQL_"))) << t.Name.toStdString();
             for (const auto& v : s.Views)
                 EXPECT_FALSE(v.Name.contains(QStringLiteral("Ledger"))) << v.Name.toStdString();
             EXPECT_TRUE(s.Uses(u"dbo.Accounts_Ledger").isEmpty());
             const QString script = TableScript::Create(table("Accounts"), s.Properties.Collation);
             EXPECT_TRUE(script.startsWith(QStringLiteral("-- Ledger table (UPDATABLE_LEDGER_TABLE): the LEDGER option, the "
                                                          "ledger view and the ledger's own columns are not scripted\n")));
             EXPECT_TRUE(script.contains(QStringLiteral("\nCREATE TABLE [dbo].[Accounts]\n")));
         }},
        {"principals of every kind: Entra, application role, contained, certificate-mapped",
         [&] {
             EXPECT_EQ(principal("alice@contoso.com").Type, QStringLiteral("EXTERNAL_USER"));
             EXPECT_EQ(principal("Data Team").MemberOf.List(), QList<QString>{QStringLiteral("Readers")});
             EXPECT_EQ(principal("ReportingApp").Type, QStringLiteral("APPLICATION_ROLE"));
             EXPECT_EQ(principal("report_reader").AuthenticationType, QStringLiteral("DATABASE"));
             EXPECT_FALSE(principal("CodeSigner").Login.has_value());
         }},
        {"a CLR trigger has no text; a disabled edge constraint without an action",
         [&] {
             EXPECT_FALSE(Named(s.Triggers, QStringLiteral("trClrAudit")).Definition.has_value());
             const auto& manual = Named(table("Knows").EdgeConstraints, QStringLiteral("EC_Knows_Manual"));
             EXPECT_TRUE(manual.IsDisabled);
             EXPECT_EQ(TableScript::EdgeLine(manual),
                       QStringLiteral("CONSTRAINT [EC_Knows_Manual] CONNECTION ([Graph].[Person] TO [Graph].[Person])"));
         }},
        {"an external table names its remote schema and object",
         [&] {
             const auto& remote = *table("RemoteCustomers").External;
             EXPECT_EQ(remote.RemoteSchema, QStringLiteral("crm"));
             EXPECT_EQ(remote.RemoteObject, QStringLiteral("customers"));
             EXPECT_FALSE(remote.FileFormat.has_value());
         }},
        {"property values arrive whole, with the type, length and scale they are held as",
         [&] {
             const auto customers = [&](const char* name) {
                 return Named(table("Customers").ExtendedProperties, QString::fromLatin1(name)).Value;
             };
             const struct {
                 PropertyValue read;
                 std::optional<QString> type;
                 qsizetype length;
             } values[] = {
                 {Named(s.Properties.ExtendedProperties, QStringLiteral("Created")).Value, u"datetime"_qs, 19},
                 {Named(table("Orders").ExtendedProperties, QStringLiteral("Retention")).Value, u"int"_qs, 2},
                 {customers("Checksum"), u"varbinary(3)"_qs, 8},
                 // Longer than 4,000 characters, read whole; as Unicode text it would be
                 // more than the 7,500 bytes a property holds.
                 {customers("Glossary"), u"varchar(4730)"_qs, 4'730},
                 {customers("Released"), u"datetime2(3)"_qs, 27},
                 {customers("Cutoff"), u"time(0)"_qs, 16},
                 {customers("Opened"), u"datetimeoffset(2)"_qs, 33},
                 // Unicode text as long as a property's 7,500 bytes hold, of its own length.
                 {customers("Terms"), std::nullopt, 3'750},
                 {column(table("Customers"), "Notes").Description.value_or(PropertyValue()), u"varchar(7500)"_qs, 7'500},
             };
             for (const auto& v : values) {
                 EXPECT_EQ(v.read.Type, v.type);
                 ASSERT_TRUE(v.read.Text.has_value());
                 EXPECT_EQ(v.read.Text->size(), v.length) << v.read.Shown().left(40).toStdString();
             }
             EXPECT_TRUE(customers("Retired").IsNull());
         }},
        {"a float16 vector is declared as one; a float32 vector as the default",
         [&] {
             EXPECT_EQ(column(table("Shapes"), "Embedding16").Type, QStringLiteral("vector(2500, float16)"));
             EXPECT_EQ(column(table("Shapes"), "Embedding").Type, QStringLiteral("vector(3)"));
         }},
        {"a ledger table's dropped column is SQL Server's: named, not a column",
         [&] {
             const auto& accounts = table("Accounts");
             EXPECT_EQ(accounts.Columns.size(), 2);
             EXPECT_EQ(Texts(accounts.DroppedLedgerColumns),
                       QStringList({QStringLiteral("MSSQL_DroppedLedgerColumn_Nickname_5E2D1C0B9A8F4E7D8C6B5A4F3E2D1C0B")}));
             EXPECT_TRUE(TableScript::Create(accounts, s.Properties.Collation)
                             .contains(QStringLiteral("-- Dropped ledger columns, which SQL Server keeps for the ledger, "
                                                      "are not scripted: [MSSQL_DroppedLedgerColumn_Nickname_")));
         }},
        {"a JSON index's paths and a vector index's metric are part of the index",
         [&] {
             const auto& json = Named(table("Shapes").Indexes, QStringLiteral("JIX_Shapes_Attributes"));
             EXPECT_EQ(Texts(json.JsonPaths), QStringList({QStringLiteral("$.color"), QStringLiteral("$.size")}));
             const auto& vector = Named(table("Shapes").Indexes, QStringLiteral("VIX_Shapes_Embedding"));
             EXPECT_EQ(vector.VectorMetric, QStringLiteral("cosine"));
             EXPECT_EQ(vector.VectorType, QStringLiteral("DiskANN"));
             EXPECT_TRUE(json.VectorMetric == std::nullopt && vector.JsonPaths.isEmpty());
         }},
        {"users' statistics and an index's own description (class 7)",
         [&] {
             ASSERT_EQ(table("Shapes").Statistics.size(), 1);
             EXPECT_EQ(table("Shapes").Statistics[0],
                       (StatisticsInfo{QStringLiteral("ST_Shapes_Id"), table("Shapes").Statistics[0].Columns, std::nullopt, true}));
             EXPECT_EQ(Texts(table("Shapes").Statistics[0].Columns), QStringList({QStringLiteral("Id")}));
             EXPECT_EQ(Named(table("Customers").Indexes, QStringLiteral("IX_Customers_Email")).Description,
                       QStringLiteral("One address per customer."));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// What a rebuild must keep and what a real server holds, from the SQL Server 2022 target:
// trust, disabled and storage state, statistics, index and constraint properties, typed
// values; the tuning advisor's hypothetical index is not a real one.
TEST_F(SchemaReaderTest, ReadsTheStateARebuildMustKeep)
{
    const DatabaseSchema s = ReadSample(T::CatalogueSample::Load(QStringLiteral("target")));
    const TableInfo& customers = Named(s.Tables, QStringLiteral("Customers"));
    const TableInfo& orders = Named(s.Tables, QStringLiteral("Orders"));
    const auto index = [](const TableInfo& t, const char* name) -> const IndexInfo& {
        return Named(t.Indexes, QString::fromLatin1(name));
    };

    const CheckConstraintInfo& check = Named(customers.CheckConstraints, QStringLiteral("CK_Customers_Email"));
    EXPECT_FALSE(check.IsDisabled);
    EXPECT_TRUE(check.IsNotTrusted);
    EXPECT_EQ(check.Description, QStringLiteral("An address has an at sign."));

    const IndexInfo& disabled = index(customers, "IX_Customers_Email");
    EXPECT_TRUE(disabled.IsUnique && disabled.IsDisabled);

    const IndexInfo& key = index(customers, "UQ_Customers_RowKey");
    EXPECT_EQ(key.FillFactor, 90);
    EXPECT_TRUE(key.IsPadded);
    EXPECT_FALSE(key.AllowPageLocks);
    EXPECT_TRUE(key.AllowRowLocks);
    EXPECT_EQ(Texts(key.Compression), QStringList({QStringLiteral("PAGE")}));
    EXPECT_EQ(key.DataSpace, QStringLiteral("ARCHIVE"));
    EXPECT_EQ(key.ConstraintDescription, QStringLiteral("Row keys are unique."));
    EXPECT_FALSE(key.Description.has_value());
    EXPECT_EQ(TableScript::KeyLine(key),
              QStringLiteral("CONSTRAINT [UQ_Customers_RowKey] UNIQUE NONCLUSTERED ([RowKey]) WITH (PAD_INDEX = ON, "
                             "FILLFACTOR = 90, ALLOW_PAGE_LOCKS = OFF, DATA_COMPRESSION = PAGE) ON [ARCHIVE]"));

    // The partitioned key lives where its table does, compressed in one partition of three.
    const IndexInfo& primary = index(orders, "PK_Orders");
    EXPECT_EQ(Texts(primary.Compression), QStringList({QStringLiteral("NONE"), QStringLiteral("PAGE"), QStringLiteral("NONE")}));
    EXPECT_FALSE(primary.DataSpace.has_value());
    EXPECT_TRUE(index(orders, "IX_Orders_Customer").Compression.isEmpty());

    const IndexInfo& described = index(orders, "IX_Orders_Customer");
    EXPECT_EQ(described.Description, QStringLiteral("Finds a customer's orders."));
    ASSERT_EQ(described.ExtendedProperties.size(), 1);
    EXPECT_EQ(described.ExtendedProperties[0], (ExtendedProperty{QStringLiteral("Owner"), QStringLiteral("Sales")}));

    ASSERT_EQ(customers.Statistics.size(), 1);
    const StatisticsInfo& statistics = customers.Statistics[0];
    EXPECT_EQ(statistics.Name, QStringLiteral("ST_Customers_Email"));
    EXPECT_EQ(Texts(statistics.Columns), QStringList({QStringLiteral("Email")}));
    EXPECT_EQ(statistics.Filter, QStringLiteral("([Email] IS NOT NULL)"));
    EXPECT_TRUE(statistics.NoRecompute);

    for (const IndexInfo& i : customers.Indexes)
        EXPECT_FALSE(i.Name.startsWith(QStringLiteral("_dta_"))) << "a hypothetical index read as a real one";
    EXPECT_EQ(customers.Indexes.size(), 3);

    const ExtendedProperty& reviewed = Named(customers.ExtendedProperties, QStringLiteral("Reviewed"));
    EXPECT_EQ(reviewed.Value.Shown(), QStringLiteral("2024-03-01T09:00:00 (datetime)"));
    EXPECT_EQ(Named(customers.ExtendedProperties, QStringLiteral("Retired")).Value, PropertyValue(QString()));
    EXPECT_EQ(Named(customers.ExtendedProperties, QStringLiteral("Released")).Value.Type, QStringLiteral("datetime2(7)"));
    EXPECT_EQ(Named(s.Properties.ExtendedProperties, QStringLiteral("Capacity")).Value.Shown(),
              QStringLiteral("1.5000000000000000E+001 (float)"));

    // SQL Server 2016 reads the same state through the forms its catalogue compiles.
    const DatabaseSchema old = ReadSample(T::CatalogueSample::Load(QStringLiteral("target")).AsSqlServer2016());
    EXPECT_EQ(T::PrintModel(old).section(u'\n', 3), T::PrintModel(s).section(u'\n', 3));
}

TEST_F(SchemaReaderTest, AzureHasNoServerSettingsAndNoLogins)
{
    const DatabaseSchema s = ReadSample(T::CatalogueSample::Load(QStringLiteral("source")).AsAzure());
    ASSERT_TRUE(s.ServerInfo.has_value());
    EXPECT_EQ(s.ServerInfo->EngineEdition, 5);
    EXPECT_TRUE(s.ServerInfo->Settings.isEmpty());
    for (const auto& p : s.Principals)
        EXPECT_FALSE(p.Login.has_value()) << p.Name.toStdString();
}

TEST_F(SchemaReaderTest, SendsEachTextWholeOnceInOrder)
{
    T::ScriptedTdsServer server;
    T::ScriptCatalogue(server, T::CatalogueSample::Load(QStringLiteral("target")));
    auto connection = OpenConnection(server);
    SchemaReader::Read(*connection, {});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Text, SchemaReader::ServerQuery);
    EXPECT_EQ(requests[1].Text, SchemaReader::CatalogQuery);
    EXPECT_TRUE(server.Failures().empty());
}

struct FailureCase {
    const char* what;
    std::function<void(T::CatalogueSample&, T::CatalogueScript&)> arrange;
    std::function<void(const std::exception_ptr&)> check;
};

void ExpectInvalidOperation(const std::exception_ptr& failure, const QString& message)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Core::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure: " << e.what();
    }
}

TEST_F(SchemaReaderTest, FailsWholeWhenTheCatalogueCannotBeRead)
{
    const QString fewer = QStringLiteral("The catalog query returned fewer result sets than expected.");
    std::vector<FailureCase> cases = {
        {"a set short", [](auto&, auto& script) { script.SetCount = T::CatalogueSets - 1; },
         [&](const auto& f) { ExpectInvalidOperation(f, fewer); }},
        {"no database row", [](auto&, auto& script) { script.EmptyDatabaseSet = true; },
         [](const auto& f) {
             ExpectInvalidOperation(f, QStringLiteral("The catalog query did not return the database."));
         }},
        {"NULL where a table name is required", [](auto& sample, auto&) { sample.Sets[3][0][2] = T::TdsValue(); },
         [](const auto& f) { ExpectFailureOf<SqlValueException>(f); }},
        {"NULL in a required bit", [](auto& sample, auto&) { sample.Sets[5][0][4] = T::TdsValue(); },
         [](const auto& f) { ExpectFailureOf<SqlValueException>(f); }},
        // No server sums more pages than kilobytes in 64 bits can count, nor fewer than none.
        {"a page count no server sends",
         [](auto& sample, auto&) { sample.Sets[23][0][2] = std::numeric_limits<qint64>::max(); },
         [](const auto& f) { ExpectInvalidOperation(f, QStringLiteral("The catalog query returned a page count out of range.")); }},
        {"a negative page count", [](auto& sample, auto&) { sample.Sets[23][1][4] = qint64(-1); },
         [](const auto& f) { ExpectInvalidOperation(f, QStringLiteral("The catalog query returned a page count out of range.")); }},
        // No index has more than 15,000 partitions, and a partition lies within them.
        {"a partition count no server sends",
         [](auto& sample, auto&) { sample.Sets[26] = {{100, 1, 1, QStringLiteral("PAGE"), std::numeric_limits<qint32>::max()}}; },
         [](const auto& f) { ExpectInvalidOperation(f, QStringLiteral("The catalog query returned a partition number out of range.")); }},
        {"a partition past the index's last",
         [](auto& sample, auto&) { sample.Sets[26] = {{100, 1, 3, QStringLiteral("PAGE"), 2}}; },
         [](const auto& f) { ExpectInvalidOperation(f, QStringLiteral("The catalog query returned a partition number out of range.")); }},
    };
    for (int set : {1, 2, 12, 17, 23, 24})
        cases.push_back({"server error in a set", [set](auto&, auto& script) { script.ErrorAtSet = set; },
                         [](const auto& f) {
                             try {
                                 std::rethrow_exception(f);
                             } catch (const SqlServerException& e) {
                                 EXPECT_EQ(e.Number(), 229);
                             } catch (const std::exception& e) {
                                 ADD_FAILURE() << e.what();
                             }
                         }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
        T::CatalogueScript script;
        c.arrange(sample, script);
        std::exception_ptr failure;
        try {
            ReadSample(sample, script);
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << "the read succeeded";
        c.check(failure);
    }
}

TEST_F(SchemaReaderTest, CancelMidAnswerIsACancelInEitherQuery)
{
    for (const bool inServerQuery : {true, false}) {
        SCOPED_TRACE(inServerQuery ? "server query" : "catalogue batch");
        T::ScriptedTdsServer server;
        T::CatalogueScript script;
        script.DelayAtSet = inServerQuery ? 0 : 12;
        script.Delay = std::chrono::seconds(30);
        T::ScriptCatalogue(server, T::CatalogueSample::Load(QStringLiteral("source")), script);
        auto connection = OpenConnection(server);
        std::stop_source stop;
        const auto canceller = CancelSoon(stop);
        EXPECT_THROW(SchemaReader::Read(*connection, stop.get_token()), Core::OperationCanceled);
    }
}

TEST_F(SchemaReaderTest, ReadGoesOnWithoutTheServerWhenItsQueryFails)
{
    T::CatalogueScript script;
    script.ServerQueryFails = true;
    const DatabaseSchema s = ReadSample(T::CatalogueSample::Load(QStringLiteral("source")), script);
    EXPECT_FALSE(s.ServerInfo.has_value());
    EXPECT_EQ(s.Database, QStringLiteral("Sales"));
    EXPECT_EQ(s.Tables.size(), 16);
}

TEST_F(SchemaReaderTest, LeavesOutAUserTypeWhoseBaseTypeHasNoName)
{
    T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
    sample.Sets[15][0][4] = T::TdsValue();  // dbo.Counter
    const DatabaseSchema s = ReadSample(sample);
    ASSERT_EQ(s.UserTypes.size(), 2);
    EXPECT_EQ(s.UserTypes[0].Name, QStringLiteral("OrderLines"));
}

TEST_F(SchemaReaderTest, TheLargestPageCountsReadAndTheirDifferencesStayInRange)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max() / 8;
    T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
    sample.Sets[23][0] = {100, 1, most, 0, most};  // Customers: reserved, used, data pages
    const DatabaseSchema s = ReadSample(sample);
    const auto& space = *Named(s.Tables, QStringLiteral("Customers")).Space;
    EXPECT_EQ(space.ReservedKb, most * 8);
    EXPECT_EQ(space.UsedKb, 0);
    EXPECT_EQ(space.DataKb, most * 8);
    EXPECT_EQ(space.IndexKb(), 0);
    EXPECT_EQ(space.UnusedKb(), most * 8);
}

TEST_F(SchemaReaderTest, ReadsAnEmptyDatabase)
{
    T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
    for (int set = 4; set <= T::CatalogueSets; ++set)
        sample.Sets[std::size_t(set - 1)].clear();
    sample.Sets[2] = {{1, QStringLiteral("dbo"), QStringLiteral("dbo")}};
    sample.Sets[18] = {{1, QStringLiteral("dbo"), QStringLiteral("SQL_USER"), QStringLiteral("dbo"),
                        QStringLiteral("INSTANCE"), QStringLiteral("2024-03-01 09:00:00.000"), QStringLiteral("sa")}};
    const DatabaseSchema s = ReadSample(sample);
    EXPECT_EQ(s.Schemas.size(), 1);
    EXPECT_EQ(s.Principals.size(), 1);
    EXPECT_TRUE(s.Tables.isEmpty());
    EXPECT_TRUE(s.Dependencies.isEmpty());
    EXPECT_EQ(s.Properties.Files.size(), 3);
    EXPECT_EQ(s.Properties.Options.size(), 27);
}

} // namespace

namespace {

TEST_F(SchemaReaderTest, ReadsAGeneratedCatalogueOfAnySizeTheSameEachTime)
{
    T::CatalogueSize size;
    size.Tables = 40;
    size.Views = 6;
    size.Routines = 5;
    size.Triggers = 3;
    size.Permissions = 12;
    size.Dependencies = 9;
    size.DefinitionBytes = 64;
    const auto read = [&] {
        T::ScriptedTdsServer server;
        T::ScriptGeneratedCatalogue(server, size);
        auto connection = OpenConnection(server);
        return SchemaReader::Read(*connection, {});
    };
    const DatabaseSchema s = read();
    ASSERT_EQ(s.Tables.size(), 40);
    EXPECT_EQ(s.Views.size(), 6);
    EXPECT_EQ(s.Routines.size(), 5);
    EXPECT_EQ(s.Triggers.size(), 3);
    EXPECT_EQ(s.Permissions.size(), 12);
    EXPECT_EQ(s.Dependencies.size(), 9);
    const TableInfo& t = s.Tables[7];
    EXPECT_EQ(t.FullName(), QStringLiteral("dbo.T000007"));
    EXPECT_EQ(t.Columns.size(), 10);
    EXPECT_EQ(t.Columns[1].Default, QStringLiteral("(N'')"));
    EXPECT_EQ(t.Indexes.size(), 2);
    EXPECT_EQ(t.ForeignKeys[0].ReferencedTable, QStringLiteral("T000006"));
    EXPECT_EQ(t.CheckConstraints.size(), 1);
    EXPECT_EQ(t.Description, QStringLiteral("Generated table 7"));
    EXPECT_EQ(t.ExtendedProperties.size(), 1);
    EXPECT_EQ(s.Views[0].Columns.size(), 2);
    EXPECT_EQ(s.Routines[0].Parameters.size(), 2);
    // Every table keeps its own rows, in order, however many tables came before it.
    for (qsizetype i = 0; i < s.Tables.size(); ++i) {
        const TableInfo& table = s.Tables[i];
        ASSERT_EQ(table.Columns.size(), 10) << table.Name.toStdString();
        for (qsizetype c = 0; c < 10; ++c)
            EXPECT_EQ(table.Columns[c].Name, QStringLiteral("c%1").arg(c + 1)) << table.Name.toStdString();
        ASSERT_EQ(table.Indexes.size(), 2) << table.Name.toStdString();
        EXPECT_EQ(table.Indexes[1].Name, QStringLiteral("IX_%1").arg(2 * i + 1));
        EXPECT_EQ(table.Indexes[1].Columns.List(), QList<IndexColumn>({{QStringLiteral("c2"), false, false}}));
        ASSERT_EQ(table.ForeignKeys.size(), 1) << table.Name.toStdString();
        EXPECT_EQ(table.ForeignKeys[0].Name, QStringLiteral("FK_%1").arg(i));
    }
    EXPECT_EQ(T::PrintModel(read()).replace(QRegularExpression(QStringLiteral("localhost,\\d+")), QString()),
              T::PrintModel(s).replace(QRegularExpression(QStringLiteral("localhost,\\d+")), QString()));
}

} // namespace

namespace {

// Rows filed under keys in any interleaving come back per key in arrival order, across
// the store's blocks, including blocks already given back.
TEST(FiledRows, GiveEachKeysRowsInArrivalOrder)
{
    Reading::FiledRows<qint32, QString> filed;
    constexpr int rows = 1'000;
    // Keys 0 to 2 take turns; key 7 gets every hundredth row as well.
    for (int i = 0; i < rows; ++i) {
        filed.Add(i % 3, QString::number(i));
        if (i % 100 == 0)
            filed.Add(7, QStringLiteral("x%1").arg(i));
    }
    EXPECT_FALSE(filed.Contains(5));
    EXPECT_TRUE(filed.TakeList<QString>(5, [](QString&& row) { return row; }).isEmpty());
    for (const qint32 key : {1, 0, 2}) {
        QStringList expected;
        for (int i = key; i < rows; i += 3)
            expected.append(QString::number(i));
        QStringList taken;
        EXPECT_EQ(filed.TakeEach(key, [&](QString&& row) { taken.append(std::move(row)); }), expected.size());
        EXPECT_EQ(taken, expected) << "key " << key;
        EXPECT_FALSE(filed.Contains(key));
    }
    const QStringList last = filed.TakeList<QString>(7, [](QString&& row) { return row + u'!'; });
    EXPECT_EQ(last.size(), 10);
    EXPECT_EQ(last.front(), QStringLiteral("x0!"));
    EXPECT_EQ(last.back(), QStringLiteral("x900!"));
    EXPECT_EQ(filed.TakeEach(7, [](QString&&) { ADD_FAILURE() << "a key is taken once"; }), 0);
}

} // namespace
