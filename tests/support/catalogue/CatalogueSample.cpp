#include "support/catalogue/CatalogueSample.h"

#include "core/Json.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueShapes.h"
#include "support/certs/KitFailure.h"

#include <QFile>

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

// Sets with many nullable columns go out as SQL Server sends them: null bitmap rows.
bool SendsNullBitmap(int set)
{
    return set == 4 || set == 5 || set == 15;
}

} // namespace

const QString CatalogueTexts::TestQuery = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS nvarchar(128)), "
    "SUSER_SNAME(), DB_NAME()");
const QString CatalogueTexts::DatabasesQuery = QStringLiteral(
    "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
    "N'model', N'msdb') ORDER BY name");
const QString CatalogueTexts::BackupFolderQuery =
    QStringLiteral("SELECT CAST(SERVERPROPERTY('InstanceDefaultBackupPath') AS nvarchar(4000));");

CatalogueSample CatalogueSample::Load(const QString& name)
{
    QFile file(CatalogueDataFolder() + u'/' + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        throw KitFailure(QStringLiteral("cannot read the catalogue sample ") + file.fileName());
    const Json json = Core::JsonText::Parse(file.readAll());
    CatalogueSample sample;
    sample.Server = RowsOf(json.at("server"));
    sample.Settings = RowsOf(json.at("settings"));
    for (int set = 1; set <= 24; ++set)
        sample.Sets[std::size_t(set - 1)] = RowsOf(json.at("sets").at(std::to_string(set)));
    return sample;
}

CatalogueSample CatalogueSample::AsAzure() const
{
    CatalogueSample azure = *this;
    for (auto& row : azure.Server) {
        row[4] = QStringLiteral("SQL Azure");
        row[5] = 5;
    }
    azure.Settings.clear();
    for (auto& row : azure.Sets[18])
        row[6] = TdsValue();
    return azure;
}

TdsResultSet ServerResultSet(const CatalogueSample& sample, int index)
{
    TdsResultSet set;
    set.Columns = CatalogueDictionary::Shared().ServerSet(index);
    set.Rows = index == 0 ? sample.Server : sample.Settings;
    return set;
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

void ScriptCatalogue(ScriptedTdsServer& server, const CatalogueSample& sample, const CatalogueScript& script)
{
    auto& serverQuery = server.OnBatch(Sql::Schema::SchemaReader::ServerQuery);
    const auto hold = [&](ScriptedResponse& answer) {
        if (script.Latch)
            answer.WaitFor(script.Latch);
        else
            answer.Delay(script.Delay);
    };
    if (script.DelayAtSet == 0)
        hold(serverQuery);
    if (script.ServerQueryFails)
        serverQuery.Error(300, 14, QStringLiteral("VIEW SERVER STATE permission was denied on object 'server'."));
    else
        serverQuery.Returns(ServerResultSet(sample, 0)).Returns(ServerResultSet(sample, 1));

    auto& batch = server.OnBatch(Sql::Schema::SchemaReader::CatalogQuery);
    for (int set = 1; set <= script.SetCount; ++set) {
        if (script.DelayAtSet == set)
            hold(batch);
        if (script.ErrorAtSet == set) {
            batch.Error(229, 14, QStringLiteral("The SELECT permission was denied on the object."));
            break;
        }
        std::vector<TdsRow> rows = sample.Sets[std::size_t(set - 1)];
        if (set == 1 && script.EmptyDatabaseSet)
            rows.clear();
        batch.Returns(CatalogResultSet(set, std::move(rows)));
    }

    TdsResultSet test;
    test.Columns = {Column({}, TdsType::NVarChar, 128), Column({}, TdsType::NVarChar, 128),
                    Column({}, TdsType::NVarChar, 128), Column({}, TdsType::NVarChar, 128)};
    const TdsRow& about = sample.Server.at(0);
    test.Rows = {{about[1], about[4], QStringLiteral("sa"),
                  script.TestDatabase ? TdsValue(*script.TestDatabase) : TdsValue()}};
    server.OnBatch(CatalogueTexts::TestQuery).Returns(test);

    TdsResultSet databases;
    databases.Columns = {Column(QStringLiteral("name"), TdsType::NVarChar, 128).NotNull()};
    databases.Rows = {{QStringLiteral("Archive")}, {sample.Sets[0].at(0)[0]}, {QStringLiteral("Staging")}};
    server.OnBatch(CatalogueTexts::DatabasesQuery).Returns(databases);

    TdsResultSet folder;
    folder.Columns = {Column({}, TdsType::NVarChar, 4000)};
    folder.Rows = {{QStringLiteral("/var/opt/mssql/data")}};
    server.OnBatch(CatalogueTexts::BackupFolderQuery).Returns(folder);
}

} // namespace Tarnwick::Testing
