// Splitting a long answer into blocks: a 2,000-line answer of 80,000 characters with 20
// code blocks split whole (goal: at most 2 ms), and the same answer streamed in 8,000
// pieces through the splitter. Then answers of 256 KB to 4 MB that are one prose block,
// one code block or one line, streamed in 16-character pieces into an answer bubble's
// view model (splitter and block view models): the time per character must stay flat
// (goal: linear, the fitted complexity O(N)), where re-splitting the growing block for
// every piece made 4 MB take minutes.
#include "LongAnswer.h"
#include "assistant/ui/AssistantBlocks.h"
#include "assistant/ui/AssistantMessageViewModel.h"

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

namespace {

enum Shape { OneProseBlock, OneCodeBlock, OneLine };

// An answer of about `size` characters in the given shape: lines of 64 characters, or
// none at all.
QString Shaped(Shape shape, qsizetype size)
{
    QString line = QStringLiteral("ALTER TABLE [dbo].[Orders] ADD [Note] nvarchar(200) NULL; -- ok");
    line.resize(63, u' ');
    line += u'\n';
    QString text;
    text.reserve(size + 16);
    if (shape == OneCodeBlock)
        text += QStringLiteral("```sql\n");
    if (shape == OneLine) {
        while (text.size() < size)
            text += QStringLiteral("word ");
        return text;
    }
    while (text.size() < size)
        text += line;
    return text;
}

void StreamIntoBubble(benchmark::State& state, Shape shape)
{
    const QString answer = Shaped(shape, state.range(0));
    const qsizetype piece = 16;
    for (auto _ : state) {
        Tarnwick::Desktop::ViewModels::AssistantMessageViewModel bubble(false, QString());
        for (qsizetype at = 0; at < answer.size(); at += piece)
            bubble.AppendText(answer.mid(at, piece));
        if (bubble.Blocks.Count() != 1 || bubble.Text().size() != answer.size())
            state.SkipWithError("the answer did not arrive as one block");
        benchmark::DoNotOptimize(bubble.Blocks.At(0)->Text.Get().size());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * answer.size());
}

} // namespace

static void StreamOneProseBlock(benchmark::State& state) { StreamIntoBubble(state, OneProseBlock); }
static void StreamOneCodeBlock(benchmark::State& state) { StreamIntoBubble(state, OneCodeBlock); }
static void StreamOneLine(benchmark::State& state) { StreamIntoBubble(state, OneLine); }
BENCHMARK(StreamOneProseBlock)->RangeMultiplier(2)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(StreamOneCodeBlock)->RangeMultiplier(2)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(StreamOneLine)->RangeMultiplier(2)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
