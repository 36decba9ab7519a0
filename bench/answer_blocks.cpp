// Splitting a long answer into blocks: a 2,000-line answer of 80,000 characters with 20
// code blocks split whole (goal: at most 2 ms), and the same answer streamed in 8,000
// pieces through the splitter that re-splits only from its last block.
#include "LongAnswer.h"
#include "assistant/ui/AssistantBlocks.h"

#include <benchmark/benchmark.h>

#include <QString>

using Tarnwick::Desktop::ViewModels::AssistantBlocks::Split;
using Tarnwick::Desktop::ViewModels::AssistantBlockSplitter;

using Tarnwick::Benchmarks::LongAnswer;

static void SplitWholeAnswer(benchmark::State& state)
{
    const QString answer = LongAnswer();
    for (auto _ : state) {
        const auto blocks = Split(answer);
        if (blocks.size() != 40)
            state.SkipWithError("the answer did not give 20 prose and 20 code blocks");
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["characters"] = double(answer.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SplitWholeAnswer)->Unit(benchmark::kMillisecond);

static void StreamAnswerInPieces(benchmark::State& state)
{
    const QString answer = LongAnswer();
    const qsizetype pieces = 8000;
    const qsizetype pieceLength = answer.size() / pieces;
    for (auto _ : state) {
        AssistantBlockSplitter splitter;
        for (qsizetype at = 0; at < answer.size(); at += pieceLength)
            splitter.Append(QStringView(answer).mid(at, pieceLength));
        if (splitter.Blocks().size() != 40)
            state.SkipWithError("the streamed answer did not give 40 blocks");
        benchmark::DoNotOptimize(splitter.Blocks());
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(StreamAnswerInPieces)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
