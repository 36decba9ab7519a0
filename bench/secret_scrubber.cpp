// How long scrubbing takes: an ordinary log line, and one JSON value under a secret
// member name growing from 64 KiB to 4 MiB, which must cost time in proportion to its
// length (the items per second stay flat) and be masked whole.
#include "core/Diagnostics/SecretScrubber.h"

#include <benchmark/benchmark.h>

#include <QString>

using Tarnwick::Core::Diagnostics::SecretScrubber;

static void LogLine(benchmark::State& state)
{
    const QString line = QStringLiteral(
        "Opening Server=tcp:sales.database.windows.net,1433;Database=Sales;User ID=deploy;Password=Tr0ub4dor&3;Encrypt=True "
        "with Authorization: Bearer eyJ0eXAiOiJKV1QiLCJhbGciOi.eyJhdWQiOiJodHRwczovL2RhdGFiYXNl.c2lnbmF0dXJl");
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretScrubber::Scrub(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogLine);

static void HugeJsonSecret(benchmark::State& state)
{
    const qsizetype length = state.range(0);
    const QString text = QStringLiteral("{\"apiKey\":\"") + QString(length, u'k') + QStringLiteral("\",\"model\":\"m\"}");
    for (auto _ : state) {
        const QString scrubbed = SecretScrubber::Scrub(text);
        if (scrubbed.size() > 64)
            state.SkipWithError("the value was not masked whole");
        benchmark::DoNotOptimize(scrubbed);
    }
    state.SetBytesProcessed(state.iterations() * length * qsizetype(sizeof(char16_t)));
}
BENCHMARK(HugeJsonSecret)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
