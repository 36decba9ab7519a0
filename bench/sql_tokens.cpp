// Cutting a 100,000-line deploy script into coloured lines (goal: under 150 ms).
#include "SampleDeployScript.h"
#include "workspace/SqlTokens.h"

#include <benchmark/benchmark.h>

using Tarnwick::SchemaCompare::Desktop::Views::SqlTokens;

static void LinesOfALongScript(benchmark::State& state)
{
    const QString script = SampleDeployScript(100000);
    for (auto _ : state) {
        const auto lines = SqlTokens::Lines(script);
        if (lines.size() != 100001)
            state.SkipWithError("not one line per line feed plus one");
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(LinesOfALongScript)->Unit(benchmark::kMillisecond);

static void SplitALongScript(benchmark::State& state)
{
    const QString script = SampleDeployScript(100000);
    for (auto _ : state)
        benchmark::DoNotOptimize(SqlTokens::Split(script));
}
BENCHMARK(SplitALongScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
