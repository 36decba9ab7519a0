// CompareAll over two generated databases: per unit of scale, 20,000 tables (10
// columns, a primary key, two indexes, a foreign key, a check and a default each),
// 10,000 views and 10,000 procedures with definitions of about 2 KB; one object in
// ten differs. Run with the scale 1 and 2 to see how the time grows, on one thread and
// on all of them.
#include "schema_compare/SchemaComparer.h"
#include "sql/schema/TableScript.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <time.h>

#include <QThreadPool>

#include <memory>
#include <stop_token>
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

double TextBytes(const QString& text)
{
    return text.capacity() > 0 ? double(sizeof(char16_t)) * double(text.capacity() + 1) + 16 : 0;
}

double TextBytes(const std::optional<QString>& text)
{
    return text ? TextBytes(*text) : 0;
}

bool IsCode(SchemaObjectKind kind)
{
    return kind == SchemaObjectKind::View || kind == SchemaObjectKind::Function || kind == SchemaObjectKind::Procedure
        || kind == SchemaObjectKind::Trigger;
}

// What the result holds beyond the two models: the objects, their names, the
// scripts the comparer wrote (a code object's script is the model's own text, and
// alike scripts are one text) and the change lists.
double ResultBytes(const SchemaComparison& result)
{
    double bytes = double(sizeof(ComparedObject)) * double(result.Objects.size());
    for (const ComparedObject& o : result.Objects) {
        bytes += TextBytes(o.Name) + TextBytes(o.Note);
        if (!IsCode(o.Kind)) {
            bytes += TextBytes(o.SourceScript);
            if (!(o.SourceScript && o.TargetScript && o.SourceScript->constData() == o.TargetScript->constData()))
                bytes += TextBytes(o.TargetScript);
        }
        bytes += double(sizeof(SchemaChange)) * double(o.Changes.size());
        for (const SchemaChange& c : o.Changes)
            bytes += TextBytes(c.What) + TextBytes(c.Source) + TextBytes(c.Target);
    }
    return bytes;
}

// The database pair of one scale, built when first asked for and kept until another
// scale is asked for, so that one run holds one pair at a time.
struct Databases {
    int Scale = 0;
    DatabaseSchema Source;
    DatabaseSchema Target;
    long GeneratedMb = 0;
};

const Databases& DatabasesOf(int scale)
{
    static std::unique_ptr<Databases> made;
    if (!made || made->Scale != scale) {
        made.reset();
        made = std::make_unique<Databases>();
        made->Scale = scale;
        made->Source = MakeDatabase(scale, false);
        made->Target = MakeDatabase(scale, true);
        made->GeneratedMb = PeakRssMb();
    }
    return *made;
}

// Arguments: the scale, and the number of threads (0: every thread of the pool).
void CompareAll(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int threads = int(state.range(1));
    const Databases& dbs = DatabasesOf(scale);
    const SchemaComparer comparer(dbs.Source, dbs.Target, SchemaCompareOptions());
    qsizetype different = 0;
    qsizetype objects = 0;
    double resultBytes = 0;
    for (auto _ : state) {
        auto result = std::make_unique<SchemaComparison>(comparer.CompareAll(std::stop_token(), threads));
        // Freeing the result is the caller's business, not the comparison's.
        state.PauseTiming();
        resultBytes = ResultBytes(*result);
        different = result->Different();
        objects = result->Objects.size();
        result.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = double(objects);
    state.counters["different"] = double(different);
    state.counters["threads"] = double(threads > 0 ? threads : QThreadPool::globalInstance()->maxThreadCount());
    state.counters["rss_before_mb"] = double(dbs.GeneratedMb);
    // What the result holds, and that per compared object.
    state.counters["result_mb"] = resultBytes / (1024.0 * 1024.0);
    state.counters["bytes_per_object"] = objects ? resultBytes / double(objects) : 0.0;
    state.counters["peak_rss_mb"] = double(PeakRssMb());
}

} // namespace

BENCHMARK(CompareAll)
    ->ArgNames({"scale", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

namespace {

// The phases of CompareAll, each alone on one thread, at the given scale: what the
// whole comparison spends beyond their sum goes to keys, pairing, sorting and
// moving the results into place.
enum Phase : int {
    TableScripts = 0, // both sides' table scripts, all kept
    TableChanges = 1, // CompareTable of every table pair
    CodeChanges = 2, // CompareView and CompareRoutine of every view and procedure pair
};

void Phases(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const auto phase = Phase(state.range(1));
    const Databases& dbs = DatabasesOf(scale);
    const SchemaComparer comparer(dbs.Source, dbs.Target, SchemaCompareOptions());
    for (auto _ : state) {
        std::vector<QString> kept;
        qsizetype changes = 0;
        switch (phase) {
        case TableScripts:
            kept.reserve(size_t(2 * dbs.Source.Tables.size()));
            for (const DatabaseSchema* side : {&dbs.Source, &dbs.Target})
                for (const TableInfo& t : side->Tables)
                    kept.push_back(TableScript::Create(t, side->Properties.Collation));
            break;
        case TableChanges:
            for (qsizetype i = 0; i < dbs.Source.Tables.size(); ++i)
                changes += comparer.CompareTable(dbs.Source.Tables[i], dbs.Target.Tables[i]).size();
            break;
        case CodeChanges:
            for (qsizetype i = 0; i < dbs.Source.Views.size(); ++i)
                changes += comparer.CompareView(dbs.Source.Views[i], dbs.Target.Views[i]).size();
            for (qsizetype i = 0; i < dbs.Source.Routines.size(); ++i)
                changes += comparer.CompareRoutine(dbs.Source.Routines[i], dbs.Target.Routines[i]).size();
            break;
        }
        benchmark::DoNotOptimize(kept);
        benchmark::DoNotOptimize(changes);
    }
}

} // namespace

BENCHMARK(Phases)
    ->ArgNames({"scale", "phase"})
    ->Args({1, TableScripts})
    ->Args({1, TableChanges})
    ->Args({1, CodeChanges})
    ->Args({2, TableScripts})
    ->Args({2, TableChanges})
    ->Args({2, CodeChanges})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

namespace {

// How long a comparison takes to end after a stop is asked for, at the given scale on
// every thread: the stop comes after each of a range of delays, so that it lands in
// each phase. The counters are the longest wait seen, and the most processor time
// that all threads together spent between the stop and the end, which a busy machine
// does not stretch as it stretches the wait.
void StopLatency(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const Databases& dbs = DatabasesOf(scale);
    const SchemaComparer comparer(dbs.Source, dbs.Target, SchemaCompareOptions());
    double longestMs = 0;
    double longestCpuMs = 0;
    int stopped = 0;
    const auto processCpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        for (const int delayMs : {1, 5, 20, 50, 100, 150, 200, 300}) {
            std::stop_source source;
            std::chrono::steady_clock::time_point asked;
            std::chrono::steady_clock::time_point ended;
            double askedCpu = 0;
            double endedCpu = 0;
            bool canceled = false;
            std::thread worker([&] {
                try {
                    benchmark::DoNotOptimize(comparer.CompareAll(source.get_token(), 0));
                } catch (const Tarnwick::Core::OperationCanceled&) {
                    canceled = true;
                }
                ended = std::chrono::steady_clock::now();
                endedCpu = processCpuMs();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            asked = std::chrono::steady_clock::now();
            askedCpu = processCpuMs();
            source.request_stop();
            worker.join();
            if (canceled) {
                ++stopped;
                longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(ended - asked).count());
                longestCpuMs = std::max(longestCpuMs, endedCpu - askedCpu);
            }
        }
    }
    state.counters["longest_stop_ms"] = longestMs;
    state.counters["longest_stop_cpu_ms"] = longestCpuMs;
    state.counters["stopped"] = double(stopped);
}

} // namespace

BENCHMARK(StopLatency)->ArgName("scale")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
