#include "support/catalogue/CatalogueSample.h"

#include "core/Json.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/certs/KitFailure.h"

#include <QFile>
#include <tuple>

namespace Tarnwick::Testing {

namespace {

using Core::Json;

TdsValue ValueOf(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return static_cast<qint64>(value.get<long long>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    throw KitFailure(QStringLiteral("a sample value must be null, a boolean, an integer or a text"));
}

std::vector<TdsRow> RowsOf(const Json& rows)
{
    std::vector<TdsRow> made;
    for (const auto& row : rows) {
        TdsRow values;
        for (const auto& value : row)
            values.push_back(ValueOf(value));
        made.push_back(std::move(values));
    }
    return made;
}

// Every extended property value (set 23: the value as text, its base type and maximum
// length in bytes) is one a server holds: a character or binary value within its type's
// length and the 8,000 bytes of a sql_variant, and within the 7,500 bytes the
// extended-property procedures take.
void CheckPropertyValues(const CatalogueSample& sample, const QString& name)
{
    for (const TdsRow& row : sample.Sets[22]) {
        if (row[4].IsNull())
            continue;
        const QString text = std::get<QString>(row[4].Value);
        const QString type = std::get<QString>(row[5].Value);
        const qint64 maxLength = std::get<qint64>(row[6].Value);
        const bool unicode = type == u"nvarchar" || type == u"nchar";
        const bool character = unicode || type == u"varchar" || type == u"char";
        const bool binary = type == u"varbinary" || type == u"binary";
        if (!character && !binary)
            continue;
        const qint64 bytes = unicode ? 2 * text.size() : character ? text.size() : (text.size() - 2) / 2;
        if (bytes > maxLength || maxLength > 8'000 || bytes > 7'500)
            throw KitFailure(QStringLiteral("the sample %1 holds property %2 of %3 bytes as %4 of %5 bytes, which no server holds")
                                 .arg(name, std::get<QString>(row[3].Value))
                                 .arg(bytes)
                                 .arg(type)
                                 .arg(maxLength));
    }
}

// Sets with many nullable columns go out as SQL Server sends them: null bitmap rows.
bool SendsNullBitmap(int set)
{
    return set == 4 || set == 5 || set == 6 || set == 15;
}

} // namespace

CatalogueSample CatalogueSample::Load(const QString& name)
{
    QFile file(CatalogueDataFolder() + u'/' + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        throw KitFailure(QStringLiteral("cannot read the catalogue sample ") + file.fileName());
    const Json json = Core::JsonText::Parse(file.readAll());
    CatalogueSample sample;
    sample.Server = RowsOf(json.at("server"));
    sample.Settings = RowsOf(json.at("settings"));
    for (int set = 1; set <= CatalogueSets; ++set)
        sample.Sets[std::size_t(set - 1)] = RowsOf(json.at("sets").at(std::to_string(set)));
    if (json.contains("hypothetical"))
        sample.Hypothetical = RowsOf(json.at("hypothetical"));
    CheckPropertyValues(sample, name);
    return sample;
}

std::vector<TdsRow> CatalogueSample::Answer(int set) const
{
    std::vector<TdsRow> rows = Sets.at(std::size_t(set - 1));
    // The server leaves hypothetical indexes out only when the indexes' select asks it to.
    static const bool leavesOutHypothetical =
        Sql::Schema::SchemaReader::CatalogQuery.contains(QStringLiteral("i.type > 0 AND i.is_hypothetical = 0"));
    if (set == 6 && !leavesOutHypothetical)
        rows.insert(rows.end(), Hypothetical.begin(), Hypothetical.end());
    return rows;
}

CatalogueSample CatalogueSample::AsAzure() const
{
    CatalogueSample azure = *this;
    for (auto& row : azure.Server) {
        row[1] = QStringLiteral("12.0.2000.8");
        row[4] = QStringLiteral("SQL Azure");
        row[5] = 5;
    }
    azure.Settings.clear();
    for (auto& row : azure.Sets[18])
        row[6] = TdsValue();
    // The tables' file formats come from a view Azure SQL Database does not have.
    for (auto& row : azure.Sets[3])
        row[15] = TdsValue();
    return azure;
}

CatalogueSample CatalogueSample::AsSqlServer2016() const
{
    CatalogueSample old = *this;
    for (auto& row : old.Server) {
        row[1] = QStringLiteral("13.0.6300.2");
        row[2] = QStringLiteral("SP3");
        row[3] = TdsValue();
    }
    // What the batch's forms for a server without ledger tables read in the columns
    // the newer ones have: no ledger type.
    for (auto& row : old.Sets[3])
        row[18] = TdsValue();
    CatalogueServer::Of(old).Check(old);
    return old;
}

namespace {

// The major version: the text before the first point of the product version.
int MajorVersion(const CatalogueSample& sample)
{
    const auto* version = std::get_if<QString>(&sample.Server.at(0)[1].Value);
    return version ? version->section(u'.', 0, 0).toInt() : 0;
}

bool IsSet(const TdsValue& value)
{
    const auto* flag = std::get_if<bool>(&value.Value);
    return flag && *flag;
}

} // namespace

CatalogueServer CatalogueServer::Of(const CatalogueSample& sample)
{
    const auto* edition = std::get_if<qint64>(&sample.Server.at(0)[5].Value);
    const qint64 engine = edition ? *edition : 0;
    // Azure SQL Database (5) and Managed Instance (8) have the newest catalogue whatever
    // version they report (Azure SQL Database says 12).
    const bool cloud = engine == 5 || engine == 8;
    const int major = MajorVersion(sample);
    CatalogueServer server;
    server.Azure = engine == 5;
    server.GraphTables = cloud || major >= 14;
    server.EdgeConstraints = cloud || major >= 15;
    server.LedgerTables = cloud || major >= 16;
    server.VectorColumns = cloud || major >= 17;
    server.VectorBaseTypes = cloud || major >= 17;
    server.VectorIndexes = cloud || major >= 17;
    server.JsonIndexes = cloud || major >= 17;
    server.DroppedLedgerColumns = cloud || major >= 16;
    server.FileFormats = engine != 5;
    return server;
}

void CatalogueServer::Check(const CatalogueSample& sample) const
{
    const auto refuse = [](const char* what) {
        throw KitFailure(QStringLiteral("the sample holds %1, which its server cannot have").arg(QLatin1String(what)));
    };
    for (const TdsRow& table : sample.Sets[3]) {
        if (!GraphTables && (IsSet(table[9]) || IsSet(table[10])))
            refuse("a graph table");
        if (!LedgerTables && !table[18].IsNull())
            refuse("a ledger type");
        if (!FileFormats && !table[15].IsNull())
            refuse("an external file format");
    }
    if (!EdgeConstraints && !sample.Sets[10].empty())
        refuse("an edge constraint");
    // Sets 5 and 13: where each reads a vector's dimensions and its base type.
    for (const auto& [set, dimensions, baseType] : {std::tuple{4u, 26u, 28u}, std::tuple{12u, 16u, 17u}})
        for (const TdsRow& column : sample.Sets[set]) {
            if (!VectorColumns && !column[dimensions].IsNull())
                refuse("a vector column's dimensions");
            if (!VectorBaseTypes && !column[baseType].IsNull())
                refuse("a vector's base type");
        }
    for (const TdsRow& column : sample.Sets[4])
        if (!DroppedLedgerColumns && IsSet(column[29]))
            refuse("a dropped ledger column");
    for (const TdsRow& index : sample.Sets[5])
        if (!VectorIndexes && (!index[16].IsNull() || !index[17].IsNull()))
            refuse("a vector index");
    if (!JsonIndexes && !sample.Sets[25].empty())
        refuse("a JSON index's paths");
}

ScriptedStatement CatalogFraming(int set, const CatalogueServer& server)
{
    const auto guarded = [](bool newest) { return newest ? ScriptedStatement::InProcedure : ScriptedStatement::InBlock; };
    switch (set) {
    case 4:
        // Every form but the last (no ledger and no file formats) runs through EXEC.
        return guarded(server.LedgerTables || server.FileFormats);
    case 5:
    case 6:
    case 7:
        return guarded(server.GraphTables || (set == 5 && server.VectorColumns));
    case 11:
        return guarded(server.EdgeConstraints);
    case 12:
        return guarded(server.LedgerTables);
    case 13:
        return guarded(server.VectorColumns);
    case 26:
        return guarded(server.JsonIndexes);
    case 19:
        // Azure SQL Database runs the select inside IF; the others run it through EXEC.
        return server.Azure ? ScriptedStatement::InBlock : ScriptedStatement::InProcedure;
    default:
        return ScriptedStatement::Batch;
    }
}

TdsResultSet ServerResultSet(const CatalogueSample& sample, int index)
{
    TdsResultSet set;
    set.Columns = CatalogueDictionary::Shared().ServerSet(index);
    set.Rows = index == 0 ? sample.Server : sample.Settings;
    return set;
}

ScriptedStatement SettingsFraming(const CatalogueServer& server)
{
    return server.Azure ? ScriptedStatement::InBlock : ScriptedStatement::InProcedure;
}

void ReturnServerQuery(ScriptedResponse& answer, const CatalogueSample& sample)
{
    answer.Returns(ServerResultSet(sample, 0))
        .Returns(ServerResultSet(sample, 1), SettingsFraming(CatalogueServer::Of(sample)));
}

void ReturnCatalogSet(ScriptedResponse& answer, const CatalogueServer& server, int set, TdsResultSet rows)
{
    answer.Returns(std::move(rows), CatalogFraming(set, server));
}

TdsResultSet CatalogResultSet(int set, std::vector<TdsRow> rows)
{
    TdsResultSet made;
    made.Columns = CatalogueDictionary::Shared().CatalogSet(set);
    for (const auto& row : rows)
        if (row.size() != made.Columns.size())
            throw KitFailure(QStringLiteral("a row of set %1 has %2 values for %3 columns")
                                 .arg(set)
                                 .arg(row.size())
                                 .arg(made.Columns.size()));
    made.Rows = std::move(rows);
    made.NullBitmapRows = SendsNullBitmap(set);
    return made;
}

} // namespace Tarnwick::Testing
