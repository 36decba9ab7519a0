#include "sql/schema/SchemaReader.h"

#include "core/Exception.h"
#include "sql/SqlCommand.h"
#include "sql/SqlConnection.h"
#include "sql/SqlDataReader.h"
#include "sql/SqlErrors.h"
#include "sql/schema/SchemaCatalog.h"
#include "sql/schema/SqlTypeNames.h"
#include "sql/tds/TdsException.h"

#include <array>
#include <limits>

using namespace Tarnwick::Sql::Schema::Reading;

namespace Tarnwick::Sql::Schema {

namespace {

using Core::OptionalText;

const QString FewerSets = QStringLiteral("The catalog query returned fewer result sets than expected.");

struct OptionColumn {
    const char16_t* Name;
    int Column;
    bool IsBit;
};

// Columns 7 to 33 of the database row, in the order they are read and listed.
constexpr std::array<OptionColumn, 27> Options = {{
    {u"Auto close", 7, true},
    {u"Auto shrink", 8, true},
    {u"Auto create statistics", 9, true},
    {u"Auto update statistics", 10, true},
    {u"Auto update statistics asynchronously", 11, true},
    {u"Read committed snapshot", 12, true},
    {u"Snapshot isolation", 13, false},
    {u"Page verify", 14, false},
    {u"ANSI NULLS enabled", 15, true},
    {u"ANSI padding enabled", 16, true},
    {u"ANSI warnings enabled", 17, true},
    {u"Arithmetic abort enabled", 18, true},
    {u"Quoted identifiers enabled", 19, true},
    {u"Concatenate null yields null", 20, true},
    {u"Numeric round-abort", 21, true},
    {u"Recursive triggers", 22, true},
    {u"Forced parameterization", 23, true},
    {u"Read only", 24, true},
    {u"User access", 25, false},
    {u"Containment", 26, false},
    {u"Delayed durability", 27, false},
    {u"Query Store", 28, true},
    {u"Encryption (TDE)", 29, true},
    {u"Target recovery time (seconds)", 30, false},
    {u"Trustworthy", 31, true},
    {u"Cross-database ownership chaining", 32, true},
    {u"Service Broker", 33, true},
}};

OptionalText Text(const SqlDataReader& r, int i)
{
    return r.IsNull(i) ? OptionalText() : OptionalText(r.GetString(i));
}

OptionalText Trimmed(const OptionalText& text)
{
    return text ? OptionalText(text->trimmed()) : OptionalText();
}

std::optional<qint32> Int32OrNull(const SqlDataReader& r, int i)
{
    return r.IsNull(i) ? std::optional<qint32>() : std::optional<qint32>(r.GetInt32(i));
}

// Where a set gives a vector's dimensions and base type.
struct VectorColumns {
    int Dimensions;
    int BaseType;
};

// Columns first..first+5: type name, type schema, user-defined, max length, precision,
// scale; a vector's dimensions and base type from their own columns when the set has them.
QString TypeAt(const SqlDataReader& r, int first, std::optional<VectorColumns> vector = std::nullopt)
{
    return SqlTypeNames::Format(r.GetString(first), r.GetString(first + 1), r.GetBoolean(first + 2),
                                r.GetInt16(first + 3), r.GetByte(first + 4), r.GetByte(first + 5),
                                vector ? Int32OrNull(r, vector->Dimensions) : std::nullopt,
                                vector ? Int32OrNull(r, vector->BaseType) : std::nullopt);
}

// An extended property's value (columns 4 to 8: the value as text, its base type,
// maximum length, precision and scale) as the server holds it: NULL, or the text with
// the type as T-SQL declares it, length, precision and scale included.
PropertyValue PropertyValueAt(const SqlDataReader& r)
{
    if (r.IsNull(4))
        return {};
    QString text = r.GetString(4);
    if (r.IsNull(5))
        return PropertyValue(std::move(text));
    const QString type = r.GetString(5);
    const qint32 length = Int32OrNull(r, 6).value_or(0);
    const qint32 precision = Int32OrNull(r, 7).value_or(0);
    const qint32 scale = Int32OrNull(r, 8).value_or(0);
    // A sql_variant holds at most 8,016 bytes; numbers out of the types' ranges are no
    // server's, and the value counts as text rather than as a wrong type.
    const bool inRange = length >= 0 && length <= 8'016 && precision >= 0 && precision <= 255 && scale >= 0
        && scale <= precision;
    if (!inRange)
        return PropertyValue(std::move(text));
    return PropertyValue(std::move(text), SqlTypeNames::Format(type, QStringLiteral("sys"), false, qint16(length),
                                                               quint8(precision), quint8(scale)));
}

// Kilobytes of a page count summed by the space set (8 KB pages). SQL Server's sums are
// never negative and far below what the kilobytes can hold; a count out of that range
// is not a server's, and the read is refused rather than overflowing.
qint64 Kilobytes(const SqlDataReader& r, int i)
{
    const qint64 pages = r.GetNumberAsInt64(i).value_or(0);
    if (pages < 0 || pages > std::numeric_limits<qint64>::max() / 8)
        throw Core::InvalidOperationException(QStringLiteral("The catalog query returned a page count out of range."));
    return pages * 8;
}

// The columns SQL Server adds to a ledger table: they are the ledger's, not the user's.
bool IsLedgerColumn(const OptionalText& generatedAlways)
{
    return generatedAlways
        && (*generatedAlways == u"AS_TRANSACTION_ID_START" || *generatedAlways == u"AS_TRANSACTION_ID_END"
            || *generatedAlways == u"AS_SEQUENCE_NUMBER_START" || *generatedAlways == u"AS_SEQUENCE_NUMBER_END");
}

std::optional<qint64> ToMaxSize(qint64 pages)
{
    return pages < 0 ? std::optional<qint64>() : std::optional<qint64>(pages / 128);
}

TableKind KindOf(const SqlDataReader& r)
{
    if (r.GetBoolean(9))
        return TableKind::Node;
    if (r.GetBoolean(10))
        return TableKind::Edge;
    if (r.GetBoolean(11))
        return TableKind::External;
    if (r.GetBoolean(12))
        return TableKind::FileTable;
    return TableKind::Table;
}

TableRow ReadTable(const SqlDataReader& r, Catalog& c)
{
    TableRow row;
    row.Schema = c.Shared(r.GetString(1));
    row.Name = r.GetString(2);
    row.Kind = KindOf(r);
    row.Created = r.GetDateTime(3);
    row.Modified = r.GetDateTime(4);
    row.FileGroup = c.Shared(Text(r, 5));
    row.IsMemoryOptimized = r.GetBoolean(6);
    row.TemporalType = c.Shared(r.GetString(7));
    row.HistoryTable = Text(r, 8);
    if (!r.IsNull(13))
        row.External = ExternalTableInfo{r.GetString(13), Text(r, 14), Text(r, 15), Text(r, 16), Text(r, 17)};
    const OptionalText ledger = Text(r, 18);
    if (ledger && *ledger != u"NON_LEDGER_TABLE")
        row.LedgerType = c.Shared(ledger);
    return row;
}

// A ledger table's history and a dropped ledger table are tables SQL Server keeps for
// the ledger, not the user's: they are not read.
bool IsKeptForTheLedger(const SqlDataReader& r)
{
    return Text(r, 18) == u"HISTORY_TABLE" || (!r.IsNull(19) && r.GetBoolean(19));
}

// Columns 2 to 10, the same in the table columns' and the module columns' sets.
ColumnRow ColumnHead(const SqlDataReader& r, Catalog& c, VectorColumns vector)
{
    ColumnRow row;
    row.Name = r.GetString(2);
    row.Type = c.Shared(TypeAt(r, 3, vector));
    row.Nullable = r.GetBoolean(9);
    row.IsIdentity = r.GetBoolean(10);
    return row;
}

ColumnRow ReadColumn(const SqlDataReader& r, Catalog& c)
{
    ColumnRow row = ColumnHead(r, c, {26, 28});
    row.IdentitySeed = c.Shared(Text(r, 11));
    row.IdentityIncrement = c.Shared(Text(r, 12));
    row.Computed = Text(r, 13);
    row.IsPersisted = r.GetBoolean(14);
    row.DefaultName = Text(r, 15);
    row.Default = c.Shared(Text(r, 16));
    row.Collation = c.Shared(Text(r, 17));
    row.IsRowGuid = r.GetBoolean(18);
    row.IsSparse = r.GetBoolean(19);
    row.MaskingFunction = Text(r, 20);
    row.EncryptionType = Text(r, 21);
    row.EncryptionAlgorithm = Text(r, 22);
    row.EncryptionKey = Text(r, 23);
    row.BaseType = r.IsNull(24) ? row.Type
                                : c.Shared(SqlTypeNames::Format(r.GetString(24), QStringLiteral("sys"), false,
                                                                r.GetInt16(6), r.GetByte(7), r.GetByte(8)));
    row.GeneratedAlways = Text(r, 25);
    row.DefaultId = Int32OrNull(r, 27);
    return row;
}

// One handler per result set of the catalogue batch, in batch order.
using Handler = void (*)(const SqlDataReader&, Catalog&);

const std::array<Handler, SchemaReader::CatalogSetCount> Handlers = {{
    // 1: the database.
    [](const SqlDataReader& r, Catalog& c) {
        c.Database = DatabaseRow{r.GetString(0),
                                 r.GetString(1),
                                 r.GetByte(2),
                                 r.GetString(3),
                                 r.GetDateTime(4),
                                 Text(r, 5),
                                 Text(r, 6),
                                 SchemaReader::ReadOptions(r)};
    },
    // 2: the files.
    [](const SqlDataReader& r, Catalog& c) {
        const bool percent = r.GetBoolean(6);
        const qint64 growth = r.GetInt64(5);
        c.Files.append(DatabaseFile{r.GetString(0), r.GetString(1), Text(r, 2), r.GetInt64(3) / 128,
                                    ToMaxSize(r.GetInt64(4)), percent ? growth : growth / 128, percent});
    },
    // 3: the schemas.
    [](const SqlDataReader& r, Catalog& c) {
        c.Schemas.append(SchemaRow{r.GetInt32(0), r.GetString(1), r.GetString(2)});
    },
    // 4: the tables.
    [](const SqlDataReader& r, Catalog& c) {
        if (!IsKeptForTheLedger(r))
            c.AddTable(r.GetInt32(0), ReadTable(r, c));
    },
    // 5: the table columns, but for a ledger table's own; a ledger table's dropped
    // columns are SQL Server's, kept only to be named.
    [](const SqlDataReader& r, Catalog& c) {
        ColumnRow row = ReadColumn(r, c);
        if (r.GetBoolean(29))
            c.AddDroppedLedgerColumn(r.GetInt32(0), std::move(row.Name));
        else if (!IsLedgerColumn(row.GeneratedAlways))
            c.AddColumn(r.GetInt32(0), r.GetInt32(1), std::move(row));
    },
    // 6: the indexes.
    [](const SqlDataReader& r, Catalog& c) {
        IndexRow row{r.GetString(2), c.Shared(r.GetString(3)), r.GetBoolean(4), r.GetBoolean(5), r.GetBoolean(6),
                     r.GetBoolean(7), Text(r, 8)};
        row.FillFactor = r.GetByte(9);
        row.IsPadded = r.GetBoolean(10);
        row.IgnoreDupKey = r.GetBoolean(11);
        row.AllowRowLocks = r.GetBoolean(12);
        row.AllowPageLocks = r.GetBoolean(13);
        row.DataSpace = c.Shared(Text(r, 14));
        row.KeyId = Int32OrNull(r, 15);
        row.VectorType = c.Shared(Text(r, 16));
        row.VectorMetric = c.Shared(Text(r, 17));
        c.AddIndex(r.GetInt32(0), r.GetInt32(1), std::move(row));
    },
    // 7: the index columns. SQL Server adds the partitioning column to an index on a
    // partitioned table that does not name it, with no key ordinal; a key column that
    // is also the partitioning column keeps its key ordinal.
    [](const SqlDataReader& r, Catalog& c) {
        const bool included = r.GetBoolean(4);
        const bool addedForPartitioning = !included && r.GetByte(5) == 0 && r.GetByte(6) > 0;
        c.AddIndexColumn(r.GetInt32(0), r.GetInt32(1), IndexColumn{r.GetString(2), r.GetBoolean(3), included},
                         addedForPartitioning, r.GetByte(6) == 1);
    },
    // 8: the foreign keys.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddForeignKey(r.GetInt32(1), r.GetInt32(0),
                        ForeignKeyRow{r.GetString(2), c.Shared(r.GetString(3)), r.GetString(4),
                                      c.Shared(r.GetString(5)), c.Shared(r.GetString(6)), r.GetBoolean(7),
                                      r.GetBoolean(8)});
    },
    // 9: the foreign-key columns.
    [](const SqlDataReader& r, Catalog& c) { c.AddForeignKeyColumn(r.GetInt32(0), r.GetString(1), r.GetString(2)); },
    // 10: the check constraints.
    [](const SqlDataReader& r, Catalog& c) {
        CheckConstraintInfo check{r.GetString(1), Text(r, 2), r.GetString(3), r.GetBoolean(4)};
        check.IsNotTrusted = r.GetBoolean(5);
        c.AddCheck(r.GetInt32(0), r.GetInt32(6), std::move(check));
    },
    // 11: the edge constraints, one row per clause.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddEdgeConnection(r.GetInt32(0), r.GetInt32(1),
                            EdgeConstraintRow{r.GetString(2), r.GetString(3), r.GetBoolean(4)},
                            EdgeConnection{r.GetString(5), r.GetString(6), r.GetString(7), r.GetString(8)});
    },
    // 12: the views and routines; a ledger table's view is SQL Server's.
    [](const SqlDataReader& r, Catalog& c) {
        if (r.GetBoolean(11))
            return;
        c.AddModule(r.GetInt32(0),
                    ModuleRow{c.Shared(r.GetString(1)), r.GetString(2), c.Shared(r.GetString(3)), r.GetDateTime(4),
                              r.GetDateTime(5),
                              Trimmed(Text(r, 6)), r.GetBoolean(7), r.GetBoolean(8), r.GetBoolean(9), Text(r, 10)});
    },
    // 13: the module and table-type columns.
    [](const SqlDataReader& r, Catalog& c) {
        ColumnRow row = ColumnHead(r, c, {16, 17});
        row.Collation = c.Shared(Text(r, 11));
        row.IdentitySeed = Text(r, 12);
        row.IdentityIncrement = Text(r, 13);
        row.Computed = Text(r, 14);
        row.IsPersisted = r.GetBoolean(15);
        c.AddModuleColumn(r.GetInt32(0), r.GetInt32(1), std::move(row));
    },
    // 14: the parameters.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddParameter(r.GetInt32(0), r.GetInt32(1),
                       ParameterRow{r.GetString(2), c.Shared(TypeAt(r, 3)), r.GetBoolean(9), r.GetBoolean(10)});
    },
    // 15: the triggers.
    [](const SqlDataReader& r, Catalog& c) {
        c.Triggers.append({r.GetInt32(0),
                           TriggerRow{c.Shared(Text(r, 1)), r.GetString(2), Text(r, 3), r.GetBoolean(4),
                                      r.GetBoolean(5), r.GetDateTime(6), r.GetDateTime(7), Trimmed(Text(r, 8)),
                                      c.Shared(Text(r, 9))}});
    },
    // 16: the user types. A type whose base type the server cannot name is left out
    // rather than failing the whole read.
    [](const SqlDataReader& r, Catalog& c) {
        const bool isTableType = r.GetBoolean(3);
        OptionalText baseType;
        if (!isTableType) {
            if (r.IsNull(4))
                return;
            baseType = SqlTypeNames::Format(r.GetString(4), QStringLiteral("sys"), false, r.GetInt16(5), r.GetByte(6),
                                            r.GetByte(7));
        }
        c.UserTypes.append({r.GetInt32(0), UserTypeRow{r.GetString(1), r.GetString(2), isTableType,
                                                       std::move(baseType), r.GetBoolean(8), Int32OrNull(r, 9)}});
    },
    // 17: the sequences; the type is written whole, so a decimal keeps its precision.
    [](const SqlDataReader& r, Catalog& c) {
        OptionalText cache;
        if (!r.GetBoolean(9))
            cache = QStringLiteral("NO CACHE");
        else if (!r.IsNull(10))
            cache = QString::number(r.GetInt32(10));
        const QString type = SqlTypeNames::Format(r.GetString(3), r.GetString(11), r.GetBoolean(12), 0, r.GetByte(13),
                                                  r.GetByte(14));
        c.Sequences.append({r.GetInt32(0), SequenceRow{r.GetString(1), r.GetString(2), type, r.GetString(4),
                                                       r.GetString(5), r.GetString(6), r.GetString(7),
                                                       r.GetBoolean(8), std::move(cache)}});
    },
    // 18: the synonyms.
    [](const SqlDataReader& r, Catalog& c) {
        c.Synonyms.append({r.GetInt32(0), SynonymRow{r.GetString(1), r.GetString(2), r.GetString(3)}});
    },
    // 19: the principals.
    [](const SqlDataReader& r, Catalog& c) {
        c.Principals.append({r.GetInt32(0), PrincipalRow{r.GetString(1), r.GetString(2), Text(r, 3), Text(r, 4),
                                                         r.GetDateTime(5), Text(r, 6)}});
    },
    // 20: the role memberships.
    [](const SqlDataReader& r, Catalog& c) { c.Memberships.append({r.GetString(0), r.GetString(1)}); },
    // 21: the permissions.
    [](const SqlDataReader& r, Catalog& c) {
        c.Permissions.append(PermissionInfo{c.Shared(r.GetString(0)), c.Shared(r.GetString(1)),
                                            c.Shared(r.GetString(2)), c.Shared(r.GetString(3)), Text(r, 4),
                                            Text(r, 5)});
    },
    // 22: the dependencies.
    [](const SqlDataReader& r, Catalog& c) {
        c.Dependencies.append(
            DependencyInfo{c.Shared(r.GetString(0)), c.Shared(Text(r, 1)), c.Shared(Text(r, 2)),
                           c.Shared(Text(r, 3)), r.GetString(4), c.Shared(Text(r, 5))});
    },
    // 23: the descriptions and extended properties, each value with its type.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddExtendedProperty(PropertyKey{r.GetByte(0), r.GetInt32(1), r.GetInt32(2)}, r.GetString(3),
                              PropertyValueAt(r));
    },
    // 24: the space of each table.
    [](const SqlDataReader& r, Catalog& c) {
        c.Space.insert(r.GetInt32(0), TableSpace{r.GetNumberAsInt64(1).value_or(0), Kilobytes(r, 2), Kilobytes(r, 3),
                                                 Kilobytes(r, 4)});
    },
    // 25: the users' statistics, a column per row.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddStatisticsColumn(r.GetInt32(0), r.GetInt32(1), r.GetString(2), Text(r, 3), r.GetBoolean(4), r.GetString(5));
    },
    // 26: the JSON indexes' paths.
    [](const SqlDataReader& r, Catalog& c) { c.AddJsonPath(r.GetInt32(0), r.GetInt32(1), r.GetString(2)); },
    // 27: the compressed partitions of indexes.
    [](const SqlDataReader& r, Catalog& c) {
        c.AddCompression(r.GetInt32(0), r.GetInt32(1), r.GetInt32(2), r.GetString(3), r.GetInt32(4));
    },
}};

// What a row of each set costs once kept, besides its texts: the record it is filed as,
// twice over (a list or a hash table holds up to twice what it fills, and moves it
// when it grows), and 64 bytes for the hash node or chain that files it. A row filed
// in a list of its own key's may start that list: 128 bytes more for the list's block
// and its place in the hash.
template <typename Record>
constexpr qint64 Kept = 2 * qint64(sizeof(Record)) + 64;
template <typename Record>
constexpr qint64 KeptUnderKey = Kept<Record> + 128;

constexpr auto RowBytes = std::to_array<qint64>({
    Kept<DatabaseRow>,
    Kept<DatabaseFile>,
    Kept<SchemaRow>,
    Kept<TableRow> + Kept<qint32>,
    Kept<WithId<ColumnRow>>,
    Kept<WithId<IndexRow>>,
    KeptUnderKey<IndexColumn>,
    Kept<WithId<ForeignKeyRow>>,
    Kept<NamePair>,
    Kept<WithId<CheckConstraintInfo>>,
    Kept<WithId<EdgeConstraintRow>> + KeptUnderKey<EdgeConnection>,
    Kept<ModuleRow> + Kept<qint32>,
    Kept<WithId<ColumnRow>>,
    Kept<WithId<ParameterRow>>,
    Kept<WithId<TriggerRow>>,
    Kept<WithId<UserTypeRow>>,
    Kept<WithId<SequenceRow>>,
    Kept<WithId<SynonymRow>>,
    Kept<WithId<PrincipalRow>>,
    Kept<NamePair>,
    Kept<PermissionInfo>,
    Kept<DependencyInfo>,
    KeptUnderKey<ExtendedProperty>,
    Kept<TableSpace>,
    KeptUnderKey<StatisticsRow>,
    KeptUnderKey<QString>,
    KeptUnderKey<QString>,
});
static_assert(RowBytes.size() == SchemaReader::CatalogSetCount, "a cost for each set of the catalogue batch");

// What the read keeps, counted before each row is filed: the row's texts as the reader
// decodes them (each counted whole, though a text the catalogue shares is kept once)
// and its set's RowBytes. A hostile server's rows are bounded by what they cost once
// kept, not only by their size on the wire, and the read ends with the wire bound's
// sentence; the reader then closes the connection rather than read on.
class KeptBytes {
public:
    explicit KeptBytes(qint64 limit)
        : limit_(limit)
    {
    }

    void Add(qint64 bytes)
    {
        kept_ += bytes;
        if (limit_ > 0 && kept_ > limit_)
            throw SqlAnswerTooLargeException(Tds::TdsAnswerTooLargeException::Answer(std::uint64_t(limit_)).Message());
    }

private:
    qint64 limit_;
    qint64 kept_ = 0;
};

void ReadRows(SqlDataReader& reader, std::size_t set, Catalog& catalog, KeptBytes& kept)
{
    while (reader.Read()) {
        kept.Add(RowBytes[set] + qint64(reader.DecodedTextBytes()));
        Handlers[set](reader, catalog);
    }
}

void ReadNext(SqlDataReader& reader, std::size_t set, Catalog& catalog, KeptBytes& kept)
{
    if (!reader.NextResult())
        throw Core::InvalidOperationException(FewerSets);
    ReadRows(reader, set, catalog, kept);
}

} // namespace

QList<DatabaseOption> SchemaReader::ReadOptions(const SqlDataReader& reader)
{
    QList<DatabaseOption> options;
    options.reserve(int(Options.size()));
    for (const auto& option : Options) {
        if (reader.IsNull(option.Column))
            continue;
        const QString value = option.IsBit ? (reader.GetBoolean(option.Column) ? QStringLiteral("ON")
                                                                               : QStringLiteral("OFF"))
                                           : reader.GetValueText(option.Column).value_or(QString());
        options.append(DatabaseOption{QString::fromUtf16(option.Name), value});
    }
    return options;
}

std::optional<ServerInfo> SchemaReader::ReadServer(SqlConnection& connection, Core::CancellationToken cancel)
{
    try {
        SqlCommand command(connection, ServerQuery, CommandTimeoutSeconds);
        command.SetAnswerBudget(SqlAnswerBudget::Listing());
        auto reader = command.ExecuteReader(cancel);
        if (!reader->Read())
            return std::nullopt;
        const SqlDataReader& r = *reader;
        ServerInfo server;
        server.Name = r.IsNull(0) ? connection.DataSource() : r.GetString(0);
        server.ProductVersion = r.IsNull(1) ? QString() : r.GetString(1);
        server.ProductLevel = Text(r, 2);
        server.UpdateLevel = Text(r, 3);
        server.Edition = Text(r, 4);
        server.EngineEdition = Int32OrNull(r, 5).value_or(0);
        server.Collation = Text(r, 6);
        if (!reader->NextResult())
            throw Core::InvalidOperationException(FewerSets);
        QList<ServerSetting> settings;
        while (reader->Read())
            settings.append(ServerSetting{r.GetString(0), r.IsNull(1) ? QString() : r.GetString(1)});
        server.Settings = Core::SharedList<ServerSetting>(std::move(settings));
        // Read to the answer's end: the catalogue batch follows on this connection, which
        // a bounded reader closed early would close.
        while (reader->NextResult()) {
        }
        return server;
    } catch (const SqlAnswerTooLargeException&) {
        throw;
    } catch (const SqlServerException&) {
        return std::nullopt;
    } catch (const SqlConnectionException&) {
        return std::nullopt;
    } catch (const Core::InvalidOperationException&) {
        return std::nullopt;
    }
}

DatabaseSchema SchemaReader::Read(SqlConnection& connection, Core::CancellationToken cancel)
{
    std::optional<ServerInfo> server = ReadServer(connection, cancel);

    SqlCommand command(connection, CatalogQuery, CommandTimeoutSeconds);
    // Bounded: a hostile server could otherwise send rows until the memory runs out. A
    // read that fails before the answer's end (a row the handlers refuse) closes the
    // connection instead of reading on.
    const SqlAnswerBudget budget = SqlAnswerBudget::Catalogue();
    command.SetAnswerBudget(budget);
    auto reader = command.ExecuteReader(cancel);
    Catalog catalog;
    KeptBytes kept(budget.MaxKeptBytes);
    ReadRows(*reader, 0, catalog, kept);
    for (std::size_t set = 1; set < Handlers.size(); ++set)
        ReadNext(*reader, set, catalog, kept);
    reader->Close();

    DatabaseSchema schema = catalog.Build(connection.DataSource());
    schema.ServerInfo = std::move(server);
    return schema;
}

} // namespace Tarnwick::Sql::Schema
