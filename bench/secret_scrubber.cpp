// How long scrubbing takes: an ordinary log line; one JSON value under a secret member
// name growing from 64 KiB to 4 MiB, which must be masked whole; and texts of 1 MiB and
// 16 MiB characters made of one hostile shape repeated, each an almost-match of one rule
// that a backtracking engine tries again at every position ("eyJ-" took 311 s for 1.6 MB
// that way). Goal: time in proportion to the length for every shape (bytes per second
// flat from 1 MiB to 16 MiB), a 16 MiB text within a few seconds of a release build.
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

namespace {

// The hostile shapes, one per rule that had a quadratic case.
constexpr const char16_t* Shapes[] = {
    u"eyJ-",                 // a web token's header that never reaches its dot
    u"\"password\":\"\\\"",  // a JSON secret whose string keeps going
    u"\"value\" : ",         // a JSON member name followed by no value
    u"Bearer ",              // bearer after bearer
    u"password=N'",          // T-SQL literals that never close
    u"sp_setapprole [",      // a role in brackets that never closes
    u"\npassword ",          // names at line starts with no separator after them
    u"sp_addlogin [",        // positional arguments in brackets that never close
    u"@password int ",       // secret variables with no value
    u"xp_cmdshell '-P ",     // command lines of options
    u"/* pwd:",              // comment keys
};

void HostileShape(benchmark::State& state)
{
    const QString unit = QString::fromUtf16(Shapes[state.range(0)]);
    const qsizetype length = state.range(1);
    const QString text = unit.repeated(length / unit.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretScrubber::Scrub(text));
    state.SetLabel(QString(unit).replace(u'\n', QStringLiteral("\\n")).toStdString());
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(char16_t)));
}

} // namespace

BENCHMARK(HostileShape)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(Shapes)) - 1, 1), {1 << 20, 16 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
