#include "support/catalogue/CatalogueGenerator.h"

#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueSample.h"

namespace Tarnwick::Testing {

namespace {

constexpr qint32 TableId = 1'000'000;
constexpr qint32 ModuleId = 3'000'000;
constexpr qint32 TriggerId = 5'000'000;
constexpr qint32 KeyId = 7'000'000;
constexpr qint32 CheckId = 8'000'000;
constexpr qint32 PrimaryKeyId = 9'000'000;
const char* const Stamp = "2024-03-01 09:00:00.000";

QString Numbered(char prefix, qint64 i)
{
    return QLatin1Char(prefix) + QString::number(i).rightJustified(6, u'0');
}

// A result set of the set's shape whose rows `fill` makes as they are sent.
TdsResultSet Generated(int set, qint64 count, std::function<void(qint64, TdsRow&)> fill)
{
    TdsResultSet result = CatalogResultSet(set, {});
    result.GeneratedRowCount = count;
    result.Generate = [fill = std::move(fill)](qint64 i, TdsRow& row) {
        std::fill(row.begin(), row.end(), TdsValue());
        fill(i, row);
    };
    return result;
}

} // namespace

CatalogueSize CatalogueSize::Times(int factor) const
{
    CatalogueSize made = *this;
    made.Tables *= factor;
    made.Views *= factor;
    made.Routines *= factor;
    made.Triggers *= factor;
    made.Permissions *= factor;
    made.Dependencies *= factor;
    return made;
}

qint64 CatalogueSize::Rows() const
{
    const qint64 tables = Tables;
    return 1 + 1 + 1 + tables * (1 + Columns + 2 * Indexes + 2 + 1 + Properties + 1) + Views + Routines
        + 2LL * Views + 2LL * Routines + Triggers + 1 + Permissions + Dependencies;
}

void ScriptGeneratedCatalogue(ScriptedTdsServer& server, const CatalogueSize& size)
{
    const CatalogueSample sample = CatalogueSample::Load(QStringLiteral("source"));
    ReturnServerQuery(server.OnBatch(Sql::Schema::SchemaReader::ServerQuery), sample);
    const auto* database = std::get_if<QString>(&sample.Sets[0].at(0)[0].Value);
    server.OnBatch(Sql::Schema::SchemaReader::CatalogQuery) = GeneratedCatalogue(size, database ? *database : QString());
}

namespace {

// A long routine: one statement a line between BEGIN and END; the changed side words a
// few of them differently.
QString LongDefinition(const QString& name, int lines, bool changed)
{
    QString text = QStringLiteral("CREATE PROCEDURE dbo.") + name + QStringLiteral(" AS\nBEGIN\n    SET NOCOUNT ON;\n");
    text.reserve(lines * 64);
    for (int line = 4; line < lines; ++line) {
        text += QStringLiteral("    UPDATE dbo.T000000 SET c2 = N'step %1").arg(line);
        if (changed && line % 500 == 250)
            text += QStringLiteral(", changed");
        text += QStringLiteral("' WHERE c1 = %1;\n").arg(line);
    }
    return text + QStringLiteral("END");
}

} // namespace

ScriptedResponse GeneratedCatalogue(const CatalogueSize& size, const QString& database)
{
    const CatalogueSample sample = CatalogueSample::Load(QStringLiteral("source"));
    std::vector<TdsRow> databaseRow = sample.Sets[0];
    databaseRow.at(0)[0] = database;

    const qint64 tables = size.Tables;
    const QString definitionPad(size.DefinitionBytes, u'-');
    const bool changed = size.Changed;
    const qint64 every = std::max(size.ChangeEvery, 1);
    const CatalogueServer server = CatalogueServer::Of(sample);
    ScriptedResponse batch;
    const auto add = [&](int set, TdsResultSet rows) { ReturnCatalogSet(batch, server, set, std::move(rows)); };
    add(1, CatalogResultSet(1, databaseRow));
    add(2, CatalogResultSet(2, {sample.Sets[1][0]}));
    add(3, CatalogResultSet(3, {{1, QStringLiteral("dbo"), QStringLiteral("dbo")}}));
    // 4: tables.
    add(4, Generated(4, tables, [](qint64 i, TdsRow& r) {
        r[0] = qint64(TableId + i);
        r[1] = QStringLiteral("dbo");
        r[2] = Numbered('T', i);
        r[3] = r[4] = Stamp;
        r[5] = QStringLiteral("PRIMARY");
        r[7] = QStringLiteral("NON_TEMPORAL_TABLE");
        r[6] = r[9] = r[10] = r[11] = r[12] = r[19] = false;
        r[18] = QStringLiteral("NON_LEDGER_TABLE");
    }));
    // 5: columns; column 2 has a default.
    const int columns = size.Columns;
    add(5, Generated(5, tables * columns, [=](qint64 i, TdsRow& r) {
        const qint64 column = i % columns + 1;
        const bool text = column % 2 == 0;
        const bool wide = changed && column == 3 && (i / columns) % every == 3;
        r[0] = qint64(TableId + i / columns);
        r[1] = column;
        r[2] = QStringLiteral("c") + QString::number(column);
        r[3] = text ? QStringLiteral("nvarchar") : wide ? QStringLiteral("bigint") : QStringLiteral("int");
        r[4] = QStringLiteral("sys");
        r[5] = false;
        r[6] = text ? 100 : wide ? 8 : 4;
        r[7] = text ? 0 : wide ? 19 : 10;
        r[8] = 0;
        r[9] = column != 1;
        r[10] = column == 1;
        if (column == 1) {
            r[11] = QStringLiteral("1");
            r[12] = QStringLiteral("1");
        }
        r[14] = false;
        if (column == 2) {
            r[15] = QStringLiteral("DF_c2_") + QString::number(i / columns);
            r[16] = QStringLiteral("(N'')");
        }
        if (text)
            r[17] = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
        r[18] = r[19] = false;
        r[29] = false;
    }));
    // 6 and 7: indexes, one column each.
    const int indexes = size.Indexes;
    add(6, Generated(6, tables * indexes, [indexes](qint64 i, TdsRow& r) {
        const qint64 index = i % indexes + 1;
        r[0] = qint64(TableId + i / indexes);
        r[1] = index;
        r[2] = (index == 1 ? QStringLiteral("PK_") : QStringLiteral("IX_")) + QString::number(i);
        r[3] = index == 1 ? QStringLiteral("CLUSTERED") : QStringLiteral("NONCLUSTERED");
        r[4] = r[5] = index == 1;
        r[6] = r[7] = false;
        r[9] = 0;
        r[10] = r[11] = false;
        r[12] = r[13] = true;
        r[14] = QStringLiteral("PRIMARY");
        if (index == 1)
            r[15] = qint64(PrimaryKeyId + i / indexes);
    }));
    add(7, Generated(7, tables * indexes, [indexes](qint64 i, TdsRow& r) {
        const qint64 index = i % indexes + 1;
        r[0] = qint64(TableId + i / indexes);
        r[1] = index;
        r[2] = QStringLiteral("c") + QString::number(index);
        r[3] = r[4] = false;
        r[5] = 1;
        r[6] = 0;
    }));
    // 8 and 9: one foreign key per table, to the table before it.
    add(8, Generated(8, tables, [](qint64 i, TdsRow& r) {
        r[0] = qint64(KeyId + i);
        r[1] = qint64(TableId + i);
        r[2] = QStringLiteral("FK_") + QString::number(i);
        r[3] = QStringLiteral("dbo");
        r[4] = Numbered('T', i > 0 ? i - 1 : 0);
        r[5] = r[6] = QStringLiteral("NO_ACTION");
        r[7] = r[8] = false;
    }));
    add(9, Generated(9, tables, [](qint64 i, TdsRow& r) {
        r[0] = qint64(KeyId + i);
        r[1] = r[2] = QStringLiteral("c1");
    }));
    // 10: one check per table.
    add(10, Generated(10, tables, [](qint64 i, TdsRow& r) {
        r[0] = qint64(TableId + i);
        r[1] = QStringLiteral("CK_") + QString::number(i);
        r[2] = QStringLiteral("c1");
        r[3] = QStringLiteral("([c1]>(0))");
        r[4] = r[5] = false;
        r[6] = qint64(CheckId + i);
    }));
    add(11, CatalogResultSet(11, {}));
    // 12: views, then routines (by name: P before V).
    const qint64 views = size.Views;
    const qint64 routines = size.Routines;
    const qint64 longEvery = size.LongScriptEvery;
    const int longLines = size.LongScriptLines;
    add(12, Generated(12, views + routines, [=](qint64 i, TdsRow& r) {
        const bool routine = i < routines;
        const qint64 n = routine ? i : i - routines;
        const QString name = Numbered(routine ? 'P' : 'V', n);
        const bool differs = changed && n % every == (routine ? 7 : 5) % every;
        r[0] = qint64(ModuleId + i);
        r[1] = QStringLiteral("dbo");
        r[2] = name;
        r[3] = routine ? QStringLiteral("SQL_STORED_PROCEDURE") : QStringLiteral("VIEW");
        r[4] = r[5] = Stamp;
        if (routine && longEvery > 0 && n % longEvery == longEvery / 2)
            r[6] = LongDefinition(name, longLines, changed);
        else
            r[6] = (routine ? QStringLiteral("CREATE PROCEDURE dbo.%1 AS SELECT %2 /*").arg(name, differs ? QStringLiteral("2") : QStringLiteral("1"))
                            : QStringLiteral("CREATE VIEW dbo.%1 AS SELECT c1 FROM dbo.%2 /*").arg(name, differs ? QStringLiteral("T000001") : QStringLiteral("T000000")))
                + definitionPad + QStringLiteral("*/");
        r[7] = r[11] = false;
        r[8] = r[9] = true;
    }));
    // 13: two columns per view; 14: two parameters per routine.
    add(13, Generated(13, views * 2, [=](qint64 i, TdsRow& r) {
        r[0] = qint64(ModuleId + routines + i / 2);
        r[1] = i % 2 + 1;
        r[2] = QStringLiteral("c") + QString::number(i % 2 + 1);
        r[3] = QStringLiteral("int");
        r[4] = QStringLiteral("sys");
        r[5] = false;
        r[6] = 4;
        r[7] = 10;
        r[8] = 0;
        r[9] = true;
        r[10] = false;
        r[15] = false;
    }));
    add(14, Generated(14, routines * 2, [](qint64 i, TdsRow& r) {
        r[0] = qint64(ModuleId + i / 2);
        r[1] = i % 2 + 1;
        r[2] = QStringLiteral("@p") + QString::number(i % 2 + 1);
        r[3] = QStringLiteral("int");
        r[4] = QStringLiteral("sys");
        r[5] = false;
        r[6] = 4;
        r[7] = 10;
        r[8] = 0;
        r[9] = r[10] = false;
    }));
    // 15: triggers on the first tables.
    add(15, Generated(15, size.Triggers, [](qint64 i, TdsRow& r) {
        r[0] = qint64(TriggerId + i);
        r[1] = QStringLiteral("dbo");
        r[2] = Numbered('R', i);
        r[3] = QStringLiteral("dbo.") + Numbered('T', i);
        r[4] = r[5] = false;
        r[6] = r[7] = Stamp;
        r[8] = QStringLiteral("CREATE TRIGGER dbo.%1 ON dbo.%2 AFTER INSERT AS RETURN").arg(Numbered('R', i), Numbered('T', i));
        r[9] = QStringLiteral("INSERT");
    }));
    add(16, CatalogResultSet(16, {}));
    add(17, CatalogResultSet(17, {}));
    add(18, CatalogResultSet(18, {}));
    add(19, CatalogResultSet(19, {sample.Sets[18][3]}));
    add(20, CatalogResultSet(20, {}));
    // 21: permissions on tables; 22: views' dependencies on tables.
    add(21, Generated(21, size.Permissions, [tables](qint64 i, TdsRow& r) {
        r[0] = QStringLiteral("dbo");
        r[1] = i % 2 ? QStringLiteral("SELECT") : QStringLiteral("UPDATE");
        r[2] = QStringLiteral("GRANT");
        r[3] = QStringLiteral("OBJECT_OR_COLUMN");
        r[4] = QStringLiteral("dbo.") + Numbered('T', (i / 2) % tables);
    }));
    add(22, Generated(22, size.Dependencies, [=](qint64 i, TdsRow& r) {
        r[0] = QStringLiteral("dbo.") + Numbered('V', i % std::max<qint64>(views, 1));
        r[3] = QStringLiteral("dbo");
        r[4] = Numbered('T', i % tables);
        r[5] = QStringLiteral("USER_TABLE");
    }));
    // 23: per table a description and the other properties.
    const int properties = size.Properties;
    add(23, Generated(23, tables * properties, [properties](qint64 i, TdsRow& r) {
        r[0] = 1;
        r[1] = qint64(TableId + i / properties);
        r[2] = 0;
        r[3] = i % properties == 0 ? QStringLiteral("MS_Description") : QStringLiteral("Owner") + QString::number(i % properties);
        r[4] = QStringLiteral("Generated table ") + QString::number(i / properties);
        r[5] = QStringLiteral("nvarchar");
        r[6] = qint64(2 * std::get<QString>(r[4].Value).size());
        r[7] = r[8] = 0;
    }));
    // 24: space.
    add(24, Generated(24, tables, [](qint64 i, TdsRow& r) {
        r[0] = qint64(TableId + i);
        r[1] = i * 10;
        r[2] = 16;
        r[3] = 16;
        r[4] = 8;
    }));
    add(25, CatalogResultSet(25, {}));
    add(26, CatalogResultSet(26, {}));
    add(27, CatalogResultSet(27, {}));
    return batch;
}

} // namespace Tarnwick::Testing
