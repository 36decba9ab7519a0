// The deploy script of a large plan: 20,000 steps of five batches of about 600
// characters each (about 60 MB of script), written to a file and made as one text.
// Writing streams: peak memory beyond the plan stays flat.
#include "schema_compare/DeployScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QDateTime>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;

namespace {

long PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

const DeployPlan& LargePlan()
{
    static const DeployPlan plan = [] {
        QList<DeployStep> steps;
        steps.reserve(20000);
        const QString columns = QStringLiteral("    [Column%1] nvarchar(100) NULL,\n").repeated(1);
        for (int s = 0; s < 20000; ++s) {
            QList<QString> batches;
            for (int b = 0; b < 5; ++b) {
                QString batch = QStringLiteral("ALTER TABLE [s%1].[Table%2] ADD\n").arg(s % 20).arg(s);
                while (batch.size() < 580)
                    batch += columns.arg(batch.size());
                batch += QStringLiteral("    [Last] int NULL;");
                batches.append(batch);
            }
            steps.append(DeployStep{QStringLiteral("Alter table s%1.Table%2").arg(s % 20).arg(s), SharedList<QString>(batches)});
        }
        SharedList<DeployStep> list(std::move(steps));
        return DeployPlan{list, SharedList<QString>{QStringLiteral("A warning.")}, 20000, DeployPlan::FingerprintOf(list)};
    }();
    return plan;
}

DeployHeader Header()
{
    return DeployHeader{QStringLiteral("src"), QStringLiteral("A"), QStringLiteral("dst"), QStringLiteral("B"),
                        QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC)};
}

void WriteToFile(benchmark::State& state)
{
    const DeployPlan& plan = LargePlan();
    const long planMb = PeakRssMb();
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile file(dir.filePath("deploy.sql"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream writer(&file);
        DeployScript::Write(writer, Header(), plan);
        file.close();
        bytes = file.size();
    }
    state.counters["script_mb"] = double(bytes) / (1024 * 1024);
    state.counters["rss_with_plan_mb"] = double(planMb);
    state.counters["peak_rss_mb"] = double(PeakRssMb());
}

void Text(benchmark::State& state)
{
    const DeployPlan& plan = LargePlan();
    for (auto _ : state) {
        QString text = DeployScript::Text(Header(), plan);
        benchmark::DoNotOptimize(text);
    }
}

} // namespace

// The file first, so its peak memory is measured before Text holds a whole script.
BENCHMARK(WriteToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Text)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
