// Splitting a long answer into blocks: a 2,000-line answer of 80,000 characters with 20
// code blocks split whole (goal: at most 2 ms), and the same answer streamed in 8,000
// pieces through the splitter that re-splits only from its last block.
#include "assistant/ui/AssistantBlocks.h"

#include <benchmark/benchmark.h>

#include <QString>

using Tarnwick::Desktop::ViewModels::AssistantBlocks::Split;
using Tarnwick::Desktop::ViewModels::AssistantBlockSplitter;

namespace {

// 20 sections of 100 lines: 60 of prose naming `dbo.T_n`, then a 40-line sql fence
// (its two fence lines included); each line is padded to 40 characters.
QString LongAnswer()
{
    QString text;
    for (int section = 0; section < 20; ++section) {
        for (int line = 0; line < 60; ++line)
            text += QStringLiteral("Column `c%1` of `dbo.T_%2` changes.").arg(line, 3, 10, QChar(u'0')).arg(section, 2, 10, QChar(u'0')).leftJustified(39, u' ') + u'\n';
        text += QStringLiteral("```sql").leftJustified(39, u' ') + u'\n';
        for (int line = 0; line < 38; ++line)
            text += QStringLiteral("ALTER TABLE [dbo].[T%1] ADD [c%2] int;").arg(section, 2, 10, QChar(u'0')).arg(line, 2, 10, QChar(u'0')).leftJustified(39, u' ') + u'\n';
        text += QStringLiteral("```").leftJustified(39, u' ') + u'\n';
    }
    return text;
}

} // namespace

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
