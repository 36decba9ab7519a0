// The catalogue reader and the comparer over catalogue rows a server could send: one of
// the sample catalogues (source or target, as its own server, Azure SQL Database or SQL
// Server 2016 reports it) with cells edited one by one, each edit a value of the cell's
// own wire type (NULL only where the column may be NULL). The server query's and the
// catalogue batch's answers, framed as that server frames them, go through the client
// over the in-memory byte source; SchemaReader reads them, and the schema is compared
// both ways with the unedited sample's.
//
// Input: byte 0 picks the sample; then edits of five bytes and a payload each: the set
// (0 the server row, 1 the settings, 2 on the batch's sets from 1 on), the row (two
// bytes), the column, and how the value is made (NULL, one of a dictionary of telling
// values, another row's value in the same column, or bytes of the input).
//
// Besides no crash, no undefined behaviour and only the reader's own failures (an
// invalid-operation failure, a value it cannot read), where names are unique as SQL
// Server keeps them: a schema compared with itself has every object the same, and
// comparing the edited schema with the sample's gives the mirror image of comparing the
// other way.

#include "fuzz/support/TdsServerBytes.h"
#include "schema_compare/SchemaComparer.h"
#include "sql/SqlConnection.h"
#include "sql/SqlErrors.h"
#include "sql/schema/SchemaReader.h"
#include "sql/tds/TdsMemoryByteSource.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/tds/ScriptedTdsWire.h"

#include "core/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Tarnwick;
using namespace Tarnwick::Testing;
using FuzzTds::Require;

constexpr qsizetype PacketSize = 4096;

// A message of the server, cut into packets of the negotiated size.
void AppendMessage(std::vector<std::uint8_t>& out, const QByteArray& payload)
{
    const qsizetype room = PacketSize - 8;
    quint8 packetId = 1;
    qsizetype at = 0;
    do {
        const qsizetype size = std::min(room, payload.size() - at);
        const bool last = at + size == payload.size();
        const std::size_t length = std::size_t(size) + 8;
        const std::uint8_t header[8] = {0x04, std::uint8_t(last ? 1 : 0), std::uint8_t(length >> 8),
                                        std::uint8_t(length & 0xFF), 0, 0, packetId++, 0};
        out.insert(out.end(), header, header + 8);
        out.insert(out.end(), payload.begin() + at, payload.begin() + at + size);
        at += size;
    } while (at < payload.size());
}

// One result set closed as its statement stands in the batch; `last` closes the batch.
void WriteSet(TdsWire::Writer& out, const TdsResultSet& set, ScriptedStatement statement, bool last)
{
    using namespace TdsWire;
    WriteColMetadata(out, set.Columns);
    for (const TdsRow& row : set.Rows)
        WriteRow(out, set.Columns, row, set.NullBitmapRows, set.PlpChunkSize);
    const auto rows = static_cast<quint64>(set.Rows.size());
    if (statement == ScriptedStatement::Batch) {
        WriteDone(out, TokenDone, static_cast<quint16>((last ? DoneFinal : DoneMore) | DoneCount), 0xC1, rows);
        return;
    }
    WriteDone(out, TokenDoneInProc, DoneMore | DoneCount, 0xC1, rows);
    if (statement == ScriptedStatement::InProcedure) {
        WriteReturnStatus(out, 0);
        WriteDone(out, TokenDoneProc, DoneMore, 0xE0, 0);
    }
    if (last)
        WriteDone(out, TokenDone, DoneFinal, 0, 0);
}

// The rows of a sample as the fuzzer edits them: the server row, the settings, the batch's sets.
struct Rows {
    std::array<std::vector<TdsRow>, CatalogueSets + 2> Sets;
    std::array<std::vector<TdsColumn>, CatalogueSets + 2> Columns;
};

Rows RowsOf(const CatalogueSample& sample)
{
    Rows rows;
    rows.Sets[0] = sample.Server;
    rows.Sets[1] = sample.Settings;
    rows.Columns[0] = CatalogueDictionary::Shared().ServerSet(0);
    rows.Columns[1] = CatalogueDictionary::Shared().ServerSet(1);
    for (int set = 1; set <= CatalogueSets; ++set) {
        rows.Sets[std::size_t(set + 1)] = sample.Answer(set);
        rows.Columns[std::size_t(set + 1)] = CatalogueDictionary::Shared().CatalogSet(set);
    }
    return rows;
}

CatalogueSample SampleOf(const Rows& rows)
{
    CatalogueSample sample;
    sample.Server = rows.Sets[0];
    sample.Settings = rows.Sets[1];
    for (int set = 1; set <= CatalogueSets; ++set)
        sample.Sets[std::size_t(set - 1)] = rows.Sets[std::size_t(set + 1)];
    return sample;
}

// What the server sends after the login: the server query's answer, then the batch's.
std::vector<std::uint8_t> ServerBytes(const CatalogueSample& sample)
{
    const QByteArray& login = FuzzTds::LoginAnswer();
    std::vector<std::uint8_t> bytes(login.begin(), login.end());
    const CatalogueServer server = CatalogueServer::Of(sample);
    TdsWire::Writer query;
    WriteSet(query, ServerResultSet(sample, 0), ScriptedStatement::Batch, false);
    WriteSet(query, ServerResultSet(sample, 1), SettingsFraming(server), true);
    AppendMessage(bytes, query.Bytes);
    TdsWire::Writer batch;
    for (int set = 1; set <= CatalogueSets; ++set)
        WriteSet(batch, CatalogResultSet(set, sample.Sets[std::size_t(set - 1)]), CatalogFraming(set, server),
                 set == CatalogueSets);
    AppendMessage(bytes, batch.Bytes);
    return bytes;
}

// The schema the sample's rows read as; nothing when the reader refuses them.
std::optional<Sql::Schema::DatabaseSchema> Read(const CatalogueSample& sample)
{
    auto source = std::make_unique<Sql::Tds::TdsMemoryByteSource>(ServerBytes(sample));
    Sql::SqlConnection connection(FuzzTds::ConnectionString(), std::move(source));
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    connection.Open({});
    try {
        return Sql::Schema::SchemaReader::Read(connection, {});
    } catch (const Core::InvalidOperationException&) {
        // Too few sets, no database row, a page count out of range: the reader's refusals.
    } catch (const Sql::SqlValueException&) {
        // A NULL where the reader needs a value, a value of another type.
    }
    return std::nullopt;
}

// Values that tell: names the samples use, the words the reader and the scripts act on,
// quoting and comment breakers, limits of every integer width.
const std::vector<QString>& Words()
{
    static const std::vector<QString> words = {
        QString(), QStringLiteral("dbo"), QStringLiteral("Sales"), QStringLiteral("Customers"),
        QStringLiteral("Orders"), QStringLiteral("Person"), QStringLiteral("Graph"), QStringLiteral("]"),
        QStringLiteral("'"), QStringLiteral("a]b'c"), QStringLiteral("*/ GO\n--"), QStringLiteral("$node_id"),
        QStringLiteral("$from_id"), QStringLiteral("vector"), QStringLiteral("nvarchar"), QStringLiteral("decimal"),
        QStringLiteral("datetime2"), QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("CLUSTERED"),
        QStringLiteral("NONCLUSTERED"), QStringLiteral("CLUSTERED COLUMNSTORE"), QStringLiteral("JSON"),
        QStringLiteral("XML"), QStringLiteral("VIEW"), QStringLiteral("SQL_STORED_PROCEDURE"),
        QStringLiteral("HISTORY_TABLE"), QStringLiteral("NON_LEDGER_TABLE"), QStringLiteral("UPDATABLE_LEDGER_TABLE"),
        QStringLiteral("SYSTEM_VERSIONED_TEMPORAL_TABLE"), QStringLiteral("AS_TRANSACTION_ID_START"),
        QStringLiteral("AS_ROW_START"), QStringLiteral("MS_Description"),
        QStringLiteral("microsoft_database_tools_support"), QStringLiteral("NO_ACTION"), QStringLiteral("SET_NULL"),
        QStringLiteral("DATABASE_ROLE"), QStringLiteral("SQL_USER"), QStringLiteral("EXTERNAL_USER"),
        QStringLiteral("DATABASE"), QStringLiteral("INSTANCE"), QStringLiteral("dbo.Customers"),
        QStringLiteral("Sales.Orders"), QStringLiteral(","), QStringLiteral("INSERT,,UPDATE"),
        QStringLiteral("17.0.1000.7"), QStringLiteral("13"), QStringLiteral("x").repeated(300),
        QStringLiteral("datetime"), QStringLiteral("varbinary"), QStringLiteral("int) --"), QStringLiteral("PAGE"),
        QStringLiteral("COLUMNSTORE_ARCHIVE"), QStringLiteral("psOrderDate"), QStringLiteral("$.a"),
        QStringLiteral("\u00e9\u4e2d\U0001F600"),
    };
    return words;
}

const std::vector<qint64>& Numbers()
{
    static const std::vector<qint64> numbers = {
        0, 1, -1, 2, 5, 7, 8, 13, 100, 101, 107, 112, 501, 502, 1200, 255, 256, 32767, -32768, 65535,
        std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(), std::numeric_limits<qint64>::max(),
        std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max() / 8,
        std::numeric_limits<qint64>::max() / 8 + 1, -2,
    };
    return numbers;
}

const std::vector<QString>& Dates()
{
    static const std::vector<QString> dates = {QStringLiteral("1753-01-01 00:00:00.000"),
                                               QStringLiteral("9999-12-31 23:59:59.997"),
                                               QStringLiteral("2024-02-29 12:00:00.000")};
    return dates;
}

// Reads the input from the front.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t Bits(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(Byte()) << (8 * i);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

qint64 Clamp(qint64 value, qint64 low, qint64 high)
{
    return std::min(std::max(value, low), high);
}

// A value of the column's own type, made as the edit's kind says.
TdsValue MakeValue(const TdsColumn& column, const std::vector<TdsRow>& rows, std::size_t index, Input& in)
{
    const std::uint8_t kind = in.Byte();
    switch (kind % 4) {
    case 0:
        if (column.Nullable)
            return {};
        break;
    case 2:
        if (!rows.empty())
            return rows[in.Byte() % rows.size()][index];
        break;
    default:
        break;
    }
    const bool raw = kind % 4 == 3;
    switch (column.Type) {
    case TdsType::Bit:
        return (in.Byte() & 1) != 0;
    case TdsType::TinyInt:
        return qint64(in.Byte());
    case TdsType::SmallInt:
        return raw ? qint64(static_cast<qint16>(in.Bits(2)))
                   : Clamp(Numbers()[in.Byte() % Numbers().size()], -32768, 32767);
    case TdsType::Int:
        return raw ? qint64(static_cast<qint32>(in.Bits(4)))
                   : Clamp(Numbers()[in.Byte() % Numbers().size()], std::numeric_limits<qint32>::min(),
                           std::numeric_limits<qint32>::max());
    case TdsType::BigInt:
        return raw ? static_cast<qint64>(in.Bits(8)) : Numbers()[in.Byte() % Numbers().size()];
    case TdsType::DateTime:
        return Dates()[in.Byte() % Dates().size()];
    case TdsType::NVarChar: {
        QString text;
        if (raw) {
            const int length = in.Byte() % 64;
            for (int i = 0; i < length; ++i)
                text += QChar(char16_t(in.Bits(2)));
        } else {
            text = Words()[in.Byte() % Words().size()];
        }
        if (column.Length != TdsColumn::Max && text.size() > column.Length)
            text.truncate(column.Length);
        return text;
    }
    default:
        Require(false, "a catalogue column of a type the fuzzer does not make");
        return {};
    }
}

// The states of one comparison by object, and the mirrored state of the other way.
QHash<QString, SchemaCompare::ObjectState> States(const SchemaCompare::SchemaComparison& comparison, bool mirrored)
{
    using SchemaCompare::ObjectState;
    QHash<QString, ObjectState> states;
    for (const auto& object : comparison.Objects) {
        ObjectState state = object.State;
        if (mirrored && state == ObjectState::OnlyInSource)
            state = ObjectState::OnlyInTarget;
        else if (mirrored && state == ObjectState::OnlyInTarget)
            state = ObjectState::OnlyInSource;
        states.insert(SchemaCompare::ToString(object.Kind) + u' ' + object.Name, state);
    }
    return states;
}

// Whether no two things the comparer pairs by name share one: SQL Server keeps names
// unique among a database's objects of a kind and among an object's parts, and the
// comparison properties below hold only for what a server could send.
template <typename List>
bool NamesUnique(const List& list, auto name)
{
    QSet<QString> seen;
    for (const auto& item : list)
        if (!std::as_const(seen).contains(name(item)))
            seen.insert(name(item));
        else
            return false;
    return true;
}

bool NamesUnique(const Sql::Schema::DatabaseSchema& schema)
{
    const auto named = [](const auto& item) { return item.Name; };
    const auto full = [](const auto& item) { return item.FullName(); };
    bool unique = NamesUnique(schema.Schemas, named) && NamesUnique(schema.Principals, named)
        && NamesUnique(schema.Tables, full) && NamesUnique(schema.Views, full) && NamesUnique(schema.Routines, full)
        && NamesUnique(schema.Triggers, full) && NamesUnique(schema.UserTypes, full)
        && NamesUnique(schema.Sequences, full) && NamesUnique(schema.Synonyms, full)
        && NamesUnique(schema.Properties.ExtendedProperties, named);
    for (const auto& s : schema.Schemas)
        unique = unique && NamesUnique(s.ExtendedProperties, named);
    for (const auto& t : schema.Tables)
        unique = unique && NamesUnique(t.Columns, named) && NamesUnique(t.Indexes, named)
            && NamesUnique(t.ForeignKeys, named) && NamesUnique(t.CheckConstraints, named)
            && NamesUnique(t.EdgeConstraints, named) && NamesUnique(t.ExtendedProperties, named);
    for (const auto& t : schema.Tables)
        for (const auto& c : t.Columns)
            unique = unique && NamesUnique(c.ExtendedProperties, named);
    for (const auto& v : schema.Views)
        unique = unique && NamesUnique(v.Columns, named) && NamesUnique(v.ExtendedProperties, named);
    for (const auto& r : schema.Routines)
        unique = unique && NamesUnique(r.Parameters, named) && NamesUnique(r.Columns, named)
            && NamesUnique(r.ExtendedProperties, named);
    for (const auto& u : schema.UserTypes)
        unique = unique && NamesUnique(u.Columns, named);
    return unique;
}

struct Sample {
    Rows Original;
    std::optional<Sql::Schema::DatabaseSchema> Schema;
};

std::vector<Sample>& Samples()
{
    static std::vector<Sample> samples;
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const CatalogueSample source = CatalogueSample::Load(QStringLiteral("source"));
    const CatalogueSample target = CatalogueSample::Load(QStringLiteral("target"));
    for (const CatalogueSample& sample : {source, target, source.AsAzure(), target.AsSqlServer2016()}) {
        Sample made{RowsOf(sample), Read(sample)};
        Require(made.Schema.has_value(), "an unedited sample does not read");
        Samples().push_back(std::move(made));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    Input in(data, size);
    const Sample& sample = Samples()[in.Byte() % Samples().size()];
    Rows rows = sample.Original;
    for (int edits = 0; edits < 64 && !in.AtEnd(); ++edits) {
        const std::size_t set = in.Byte() % rows.Sets.size();
        const std::size_t row = std::size_t(in.Bits(2));
        const std::size_t column = in.Byte();
        std::vector<TdsRow>& list = rows.Sets[set];
        if (list.empty())
            continue;
        const std::vector<TdsColumn>& columns = rows.Columns[set];
        TdsRow& edited = list[row % list.size()];
        const std::size_t index = column % columns.size();
        edited[index] = MakeValue(columns[index], list, index, in);
    }

    const std::optional<Sql::Schema::DatabaseSchema> read = Read(SampleOf(rows));
    if (!read)
        return 0;
    using SchemaCompare::SchemaComparer;
    const auto self = SchemaComparer(*read, *read, {}).CompareAll();
    const auto forth = SchemaComparer(*read, *sample.Schema, {}).CompareAll();
    const auto back = SchemaComparer(*sample.Schema, *read, {}).CompareAll();
    if (!NamesUnique(*read))
        return 0;
    for (const auto& object : self.Objects)
        Require(object.State == SchemaCompare::ObjectState::Same, "a schema compared with itself differs");
    Require(States(forth, false) == States(back, true), "the two ways of a comparison disagree");
    return 0;
}
