// The answers a catalogue read, a connection test, a database listing and a backup
// need, scripted on a server from one sample catalogue.

#include "support/catalogue/CatalogueSample.h"

#include "sql/schema/SchemaReader.h"

#include <limits>

namespace Tarnwick::Testing {

const QString CatalogueTexts::TestQuery = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS nvarchar(128)), "
    "SUSER_SNAME(), DB_NAME()");
const QString CatalogueTexts::DatabasesQuery = QStringLiteral(
    "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
    "N'model', N'msdb') ORDER BY name");
const QString CatalogueTexts::BackupFolderQuery =
    QStringLiteral("SELECT CAST(SERVERPROPERTY('InstanceDefaultBackupPath') AS nvarchar(4000));");

void ScriptCatalogue(ScriptedTdsServer& server, const CatalogueSample& sample, const CatalogueScript& script)
{
    const CatalogueServer kind = CatalogueServer::Of(sample);
    kind.Check(sample);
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
        ReturnServerQuery(serverQuery, sample);

    auto& batch = server.OnBatch(Sql::Schema::SchemaReader::CatalogQuery);
    for (int set = 1; set <= script.SetCount; ++set) {
        if (script.DelayAtSet == set)
            hold(batch);
        if (script.ErrorAtSet == set) {
            batch.Error(229, 14, QStringLiteral("The SELECT permission was denied on the object."));
            break;
        }
        std::vector<TdsRow> rows = sample.Answer(set);
        if (set == 1 && script.EmptyDatabaseSet)
            rows.clear();
        if (set == 12 && script.DefinitionLength && !rows.empty())
            rows.front()[6] = QString(*script.DefinitionLength, u'x');
        TdsResultSet result = CatalogResultSet(set, rows);
        if (script.EndlessSet == set && !rows.empty()) {
            result.GeneratedRowCount = std::numeric_limits<qint64>::max();
            result.Generate = [rows, change = script.EndlessRow](qint64 index, TdsRow& row) {
                row = rows[std::size_t(index) % rows.size()];
                if (change)
                    change(index, row);
            };
        }
        ReturnCatalogSet(batch, kind, set, std::move(result));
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
