// Marking the differing lines of two 3,000-line scripts with scattered edits: the time,
// and the most heap the marking holds at once (the decisions at two bits a cell).
#include "workspace/ViewModels/LineDiff.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>

// Every allocation of this program passes through here, so the benchmark can tell the
// most bytes held at once while it marks.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void Count(long long change)
{
    const long long now = held.fetch_add(change) + change;
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}
} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* pointer = __libc_malloc(size);
    if (pointer)
        Count((long long)malloc_usable_size(pointer));
    return pointer;
}
void* calloc(size_t count, size_t size)
{
    void* pointer = __libc_calloc(count, size);
    if (pointer)
        Count((long long)malloc_usable_size(pointer));
    return pointer;
}
void* realloc(void* old, size_t size)
{
    const long long before = old ? (long long)malloc_usable_size(old) : 0;
    void* pointer = __libc_realloc(old, size);
    if (pointer)
        Count((long long)malloc_usable_size(pointer) - before);
    else if (size == 0)
        Count(-before);
    return pointer;
}
void free(void* pointer)
{
    if (pointer)
        Count(-(long long)malloc_usable_size(pointer));
    __libc_free(pointer);
}
}

using Tarnwick::SchemaCompare::Desktop::ViewModels::LineDiff;

namespace {

// A procedure-like script of that many lines, and a copy with about one line in fifty
// changed, removed or added.
std::pair<QStringList, QStringList> Scripts(int lines)
{
    QRandomGenerator random(3000);
    QStringList source;
    for (int i = 0; i < lines; ++i)
        source.append(QStringLiteral("    SELECT Column%1, Other%2 FROM dbo.Table%3 WHERE Id = %4;")
                          .arg(i % 97)
                          .arg(i % 13)
                          .arg(i % 211)
                          .arg(i));
    QStringList target;
    for (int i = 0; i < lines; ++i) {
        const int roll = random.bounded(150);
        if (roll == 0)
            continue;
        if (roll == 1)
            target.append(QStringLiteral("    -- added %1").arg(i));
        target.append(roll == 2 ? source[i] + QStringLiteral(" -- changed") : source[i]);
    }
    while (target.size() > lines)
        target.removeLast();
    return {source, target};
}

void MarkThreeThousandLines(benchmark::State& state)
{
    const auto [source, target] = Scripts(3000);
    long long most = 0;
    for (auto _ : state) {
        const long long before = held.load();
        peak.store(before);
        const LineDiff::Flags flags = LineDiff::Mark(source, target);
        benchmark::DoNotOptimize(flags.Source.data());
        most = std::max(most, peak.load() - before);
    }
    state.counters["lines"] = double(source.size());
    state.counters["peak_heap_mb"] = double(most) / (1024.0 * 1024.0);
}
BENCHMARK(MarkThreeThousandLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
