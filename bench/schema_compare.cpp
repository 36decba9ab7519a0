// CompareAll over two generated databases: per unit of scale, 20,000 tables (10
// columns, a primary key, two indexes, a foreign key, a check and a default each),
// 10,000 views and 10,000 procedures with definitions of about 2 KB; one object in
// ten differs. Run with the scale 1 and 2 to see how the time grows.
#include "schema_compare/SchemaComparer.h"
#include "sql/schema/TableScript.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Sql::Schema;
using Tarnwick::Core::SharedList;

namespace {

const QString Collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

QString SchemaOf(int i)
{
    return QStringLiteral("s") + QString::number(i % 20);
}

ColumnInfo MakeColumn(const QString& name, const QString& type, bool nullable)
{
    ColumnInfo c;
    c.Name = name;
    c.Type = type;
    c.BaseType = type;
    c.Nullable = nullable;
    if (type.startsWith(u"nvarchar"))
        c.Collation = Collation;
    return c;
}

TableInfo MakeTable(int i, bool changed)
{
    TableInfo t;
    t.Schema = SchemaOf(i);
    t.Name = QStringLiteral("Table") + QString::number(i);
    t.FileGroup = QStringLiteral("PRIMARY");
    t.Created = t.Modified = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    ColumnInfo id = MakeColumn(QStringLiteral("Id"), QStringLiteral("int"), false);
    id.IsIdentity = true;
    id.IdentitySeed = QStringLiteral("1");
    id.IdentityIncrement = QStringLiteral("1");
    QList<ColumnInfo> columns{id};
    for (int c = 1; c < 10; ++c) {
        const QString type = c % 3 == 0 ? QStringLiteral("int")
            : c % 3 == 1                ? QStringLiteral("nvarchar(") + QString::number(changed && c == 4 ? 200 : 100) + u')'
                                        : QStringLiteral("decimal(18,2)");
        columns.append(MakeColumn(QStringLiteral("Column") + QString::number(c), type, c % 2 == 0));
    }
    columns[1].DefaultName = QStringLiteral("DF_") + t.Name + QStringLiteral("_Column1");
    columns[1].Default = QStringLiteral("(N'')");
    t.Columns = SharedList<ColumnInfo>(columns);

    IndexInfo pk{QStringLiteral("PK_") + t.Name, QStringLiteral("CLUSTERED"), true, true, false, false, std::nullopt,
                 SharedList<IndexColumn>{IndexColumn{QStringLiteral("Id"), false, false}}};
    IndexInfo ix1{QStringLiteral("IX_") + t.Name + QStringLiteral("_A"), QStringLiteral("NONCLUSTERED"), false, false,
                  false, false, std::nullopt, SharedList<IndexColumn>{IndexColumn{QStringLiteral("Column1"), false, false}}};
    IndexInfo ix2{QStringLiteral("IX_") + t.Name + QStringLiteral("_B"), QStringLiteral("NONCLUSTERED"), false, false,
                  false, false, std::nullopt,
                  SharedList<IndexColumn>{IndexColumn{QStringLiteral("Column2"), false, false},
                                          IndexColumn{QStringLiteral("Column3"), true, false},
                                          IndexColumn{QStringLiteral("Column4"), false, true}}};
    t.Indexes = SharedList<IndexInfo>{pk, ix1, ix2};
    t.ForeignKeys = SharedList<ForeignKeyInfo>{ForeignKeyInfo{
        QStringLiteral("FK_") + t.Name, SharedList<QString>{QStringLiteral("Column3")}, SchemaOf(i + 1),
        QStringLiteral("Table") + QString::number(i + 1), SharedList<QString>{QStringLiteral("Id")},
        QStringLiteral("NO_ACTION"), QStringLiteral("NO_ACTION"), false, false}};
    t.CheckConstraints = SharedList<CheckConstraintInfo>{
        CheckConstraintInfo{QStringLiteral("CK_") + t.Name, QStringLiteral("Column6"), QStringLiteral("([Column6]>=(0))"), false}};
    return t;
}

QString Definition(const QString& head, int i, bool changed)
{
    QString text = head + QStringLiteral("\nAS\nSELECT o.Id,\n");
    for (int c = 0; text.size() < 2000; ++c)
        text += QStringLiteral("       o.Column") + QString::number(c % 10) + QStringLiteral(" AS [Value") +
            QString::number(c) + QStringLiteral("], -- value ") + QString::number(c) + u'\n';
    text += QStringLiteral("       1 AS [Last]\nFROM ") + SchemaOf(i) + QStringLiteral(".Table") + QString::number(i) +
        QStringLiteral(" AS o /* the order table */\nWHERE o.Id > ") + QString::number(changed ? 1 : 0);
    text.squeeze();
    return text;
}

DatabaseSchema MakeDatabase(int scale, bool target)
{
    const int tables = 20000 * scale;
    const int code = 10000 * scale;
    DatabaseSchema db;
    db.Server = target ? QStringLiteral("test") : QStringLiteral("prod");
    db.Database = QStringLiteral("Sales");
    db.Properties.Collation = Collation;
    QList<SchemaInfo> schemas;
    for (int s = 0; s < 20; ++s)
        schemas.append(SchemaInfo{SchemaOf(s), QStringLiteral("dbo"), std::nullopt, {}});
    db.Schemas = SharedList<SchemaInfo>(schemas);

    QList<TableInfo> tableList;
    tableList.reserve(tables);
    for (int i = 0; i < tables; ++i)
        tableList.append(MakeTable(i, target && i % 10 == 0));
    db.Tables = SharedList<TableInfo>(std::move(tableList));

    QList<ViewInfo> views;
    QList<RoutineInfo> routines;
    QList<PermissionInfo> permissions;
    for (int i = 0; i < code; ++i) {
        const bool changed = target && i % 10 == 0;
        ViewInfo v;
        v.Schema = SchemaOf(i);
        v.Name = QStringLiteral("View") + QString::number(i);
        v.Definition = Definition(QStringLiteral("CREATE VIEW ") + v.Schema + u'.' + v.Name, i, changed);
        v.UsesAnsiNulls = v.UsesQuotedIdentifier = true;
        views.append(v);
        RoutineInfo r;
        r.Schema = SchemaOf(i);
        r.Name = QStringLiteral("Procedure") + QString::number(i);
        r.Kind = QStringLiteral("SQL_STORED_PROCEDURE");
        r.Definition = Definition(QStringLiteral("CREATE PROCEDURE ") + r.Schema + u'.' + r.Name, i, changed);
        r.UsesAnsiNulls = r.UsesQuotedIdentifier = true;
        routines.append(r);
        permissions.append(PermissionInfo{QStringLiteral("app"), QStringLiteral("EXECUTE"), QStringLiteral("GRANT"),
                                          QStringLiteral("OBJECT_OR_COLUMN"), r.Schema + u'.' + r.Name, std::nullopt});
        permissions.append(PermissionInfo{QStringLiteral("reader"), QStringLiteral("SELECT"), QStringLiteral("GRANT"),
                                          QStringLiteral("OBJECT_OR_COLUMN"), v.Schema + u'.' + v.Name, std::nullopt});
    }
    db.Views = SharedList<ViewInfo>(std::move(views));
    db.Routines = SharedList<RoutineInfo>(std::move(routines));
    db.Permissions = SharedList<PermissionInfo>(std::move(permissions));
    return db;
}

long PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void CompareAll(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const DatabaseSchema source = MakeDatabase(scale, false);
    const DatabaseSchema target = MakeDatabase(scale, true);
    const long generatedMb = PeakRssMb();
    const SchemaComparer comparer(source, target, SchemaCompareOptions());
    qsizetype different = 0;
    for (auto _ : state) {
        auto result = std::make_unique<SchemaComparison>(comparer.CompareAll());
        // Freeing the result is the caller's business, not the comparison's.
        state.PauseTiming();
        different = result->Different();
        result.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(source.Tables.size() + source.Views.size() + source.Routines.size());
    state.counters["different"] = double(different);
    state.counters["rss_before_mb"] = double(generatedMb);
    state.counters["peak_rss_mb"] = double(PeakRssMb());
}

} // namespace

BENCHMARK(CompareAll)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();


namespace {

// The part of CompareAll that is table scripting (both sides' scripts, all kept).
void TableScripts(benchmark::State& state)
{
    const DatabaseSchema source = MakeDatabase(1, false);
    for (auto _ : state) {
        std::vector<QString> kept;
        kept.reserve(size_t(2 * source.Tables.size()));
        for (int side = 0; side < 2; ++side)
            for (const TableInfo& t : source.Tables)
                kept.push_back(TableScript::Create(t, source.Properties.Collation));
        benchmark::DoNotOptimize(kept);
    }
}

} // namespace

BENCHMARK(TableScripts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
