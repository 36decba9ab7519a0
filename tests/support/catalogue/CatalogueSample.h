#pragma once

#include "sql/schema/SchemaReader.h"
#include "support/tds/ScriptedTdsData.h"
#include "support/tds/ScriptedTdsServer.h"

#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace Tarnwick::Testing {

// How many result sets the catalogue batch has.
inline constexpr int CatalogueSets = Sql::Schema::SchemaReader::CatalogSetCount;

// The catalogue rows of one database as SQL Server would send them (data/<name>.json):
// the server query's two sets and the catalogue batch's. "source" and "target" differ
// in every kind of object.
struct CatalogueSample {
    std::vector<TdsRow> Server;
    std::vector<TdsRow> Settings;
    std::array<std::vector<TdsRow>, CatalogueSets> Sets;
    // Hypothetical indexes (the tuning advisor's), in the shape of set 6: the database
    // has them, and a query that does not leave them out gets them with the others.
    std::vector<TdsRow> Hypothetical;

    static CatalogueSample Load(const QString& name);

    // The rows the server sends for a set (1 to CatalogueSets) of the reader's batch,
    // with the filters that batch asks for.
    std::vector<TdsRow> Answer(int set) const;

    // The same database as Azure SQL Database reports it: engine edition 5, no server
    // settings, no logins, no external file formats.
    CatalogueSample AsAzure() const;
    // The same database on SQL Server 2016 (major version 13), which the sample must be
    // able to hold (the kit refuses a 2016 database with graph or ledger tables).
    CatalogueSample AsSqlServer2016() const;
};

// What a sample's server has of the catalogue columns and views that only some servers
// have, from its version and engine edition, as the reader's guards find out.
struct CatalogueServer {
    bool Azure = false;
    // sys.tables.is_node and sys.columns.graph_type: SQL Server 2017 on, Azure.
    bool GraphTables = false;
    // sys.edge_constraints: SQL Server 2019 on, Azure.
    bool EdgeConstraints = false;
    // sys.tables.ledger_type and sys.views.ledger_view_type: SQL Server 2022 on, Azure.
    bool LedgerTables = false;
    // sys.columns.vector_dimensions: SQL Server 2025 on, Azure.
    bool VectorColumns = false;
    // sys.columns.vector_base_type, sys.vector_indexes and sys.json_index_paths: SQL
    // Server 2025 on, Azure.
    bool VectorBaseTypes = false;
    bool VectorIndexes = false;
    bool JsonIndexes = false;
    // sys.columns.is_dropped_ledger_column: SQL Server 2022 on, Azure.
    bool DroppedLedgerColumns = false;
    // sys.external_file_formats: every server but Azure SQL Database.
    bool FileFormats = false;

    static CatalogueServer Of(const CatalogueSample& sample);
    // Fails when the sample holds a shape this server cannot have.
    void Check(const CatalogueSample& sample) const;
};

// How the statement that makes the catalogue batch's set (1 to CatalogueSets) stands in the batch
// on that server: the guarded sets run through sp_executesql where the server has what
// they name, else as the ELSE of their IF.
ScriptedStatement CatalogFraming(int set, const CatalogueServer& server);
// How the server query's second set (the settings) stands: inside IF on Azure SQL
// Database, through EXEC elsewhere.
ScriptedStatement SettingsFraming(const CatalogueServer& server);
// The server query's two sets, the second (the settings) framed as on that server.
void ReturnServerQuery(ScriptedResponse& answer, const CatalogueSample& sample);
// A set of the catalogue batch, in the set's shape, framed as on that server.
void ReturnCatalogSet(ScriptedResponse& answer, const CatalogueServer& server, int set, TdsResultSet rows);

// Knobs of a scripted catalogue read.
struct CatalogueScript {
    // The batch ends after this many sets.
    int SetCount = CatalogueSets;
    // The database row (set 1) comes empty.
    bool EmptyDatabaseSet = false;
    // A server error takes the place of this set, after the sets before it.
    std::optional<int> ErrorAtSet;
    // The server waits this long before this set; 0 is the server query's answer.
    std::optional<int> DelayAtSet;
    std::chrono::milliseconds Delay{0};
    // Instead of the delay, the server waits at DelayAtSet until the test opens this.
    std::shared_ptr<ScriptedLatch> Latch;
    // The server query fails with a permission error.
    bool ServerQueryFails = false;
    // A hostile server: this set (1 to CatalogueSets) never ends. Its rows are the
    // sample's again and again, each changed by EndlessRow when it is given, until the
    // client goes.
    std::optional<int> EndlessSet;
    std::function<void(qint64 index, TdsRow& row)> EndlessRow;
    // A hostile server: the first module (set 12) has a definition of this many characters.
    std::optional<qint64> DefinitionLength;
    // The database name DB_NAME() gives in the connection test; NULL when none.
    std::optional<QString> TestDatabase = QStringLiteral("Sales");
};

// The wire shape of each set, the sample's rows in it, and the answers a catalogue read,
// a connection test, a database listing and a backup need, scripted on `server`.
void ScriptCatalogue(ScriptedTdsServer& server, const CatalogueSample& sample, const CatalogueScript& script = {});

// The server query's two sets and the batch's sets as result sets of the right shape.
TdsResultSet ServerResultSet(const CatalogueSample& sample, int index);
TdsResultSet CatalogResultSet(int set, std::vector<TdsRow> rows);

// The texts that the kit answers besides the reader's own.
struct CatalogueTexts {
    static const QString TestQuery;
    static const QString DatabasesQuery;
    static const QString BackupFolderQuery;
};

} // namespace Tarnwick::Testing
