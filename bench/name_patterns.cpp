// How long one name test takes: the ordinary include/exclude case over many names,
// and a pattern of many "*" against a long name that never matches, which would take
// exponential time in a backtracking matcher.
#include "sql/NamePatterns.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using Tarnwick::Sql::NamePatterns;

static void OrdinaryPatterns(benchmark::State& state)
{
    const auto keeps = NamePatterns::Keeps({QStringLiteral("dbo.*"), QStringLiteral("sales.Order?")},
                                           {QStringLiteral("*.tmp*"), QStringLiteral("*_old")});
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names.append(QStringLiteral("dbo.Table_") + QString::number(i) + (i % 7 == 0 ? QStringLiteral("_old") : QString()));
    for (auto _ : state) {
        int kept = 0;
        for (const QString& name : names)
            kept += keeps(name) ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(OrdinaryPatterns);

static void ManyStarsNoMatch(benchmark::State& state)
{
    const int stars = int(state.range(0));
    const auto pattern = NamePatterns::Wildcard(QString(QStringLiteral("*a")).repeated(stars) + QStringLiteral("*b"));
    const QString name = QString(u'a').repeated(128);
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.Matches(name));
}
BENCHMARK(ManyStarsNoMatch)->Arg(4)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
