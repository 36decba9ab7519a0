// How fast the scripted TDS server makes and encodes the rows of MixedRows: the server
// must outrun the client whose reading speed a benchmark measures against it.
#include "support/tds/ScriptedTdsData.h"
#include "support/tds/ScriptedTdsWire.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Tarnwick::Testing;

void EncodeMixedRows(benchmark::State& state)
{
    const TdsResultSet result = MixedRows(state.range(0));
    TdsRow row(result.Columns.size());
    TdsWire::Writer out;
    for (auto _ : state) {
        for (qint64 i = 0; i < result.GeneratedRowCount; ++i) {
            result.Generate(i, row);
            TdsWire::WriteRow(out, result.Columns, row, false, result.PlpChunkSize);
            if (out.Bytes.size() > 32768)
                out.Bytes.clear();
        }
        benchmark::DoNotOptimize(out.Bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(EncodeMixedRows)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
