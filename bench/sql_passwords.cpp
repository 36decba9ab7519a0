// SqlPasswords::Get of passwords already in memory from 8 threads at once: no store
// call, at least 5 million a second in all.
#include "sql/SqlPasswords.h"

#include "support/core/FakeSecretStore.h"

#include <benchmark/benchmark.h>

namespace {

Tarnwick::Testing::FakeSecretStore& Store()
{
    static Tarnwick::Testing::FakeSecretStore store;
    return store;
}

Tarnwick::Sql::SqlPasswords& Passwords()
{
    static Tarnwick::Sql::SqlPasswords passwords(Store());
    static const bool filled = [] {
        for (int i = 0; i < 64; ++i)
            passwords.Set(QStringLiteral("sql%1.example.com").arg(i), QStringLiteral("sa"), QStringLiteral("pw%1").arg(i), false);
        return true;
    }();
    (void)filled;
    return passwords;
}

void GetFromMemory(benchmark::State& state)
{
    Tarnwick::Sql::SqlPasswords& passwords = Passwords();
    const QString server = QStringLiteral("SQL%1.example.com ").arg(state.thread_index() * 7 % 64);
    const QString user = QStringLiteral(" SA");
    const int callsBefore = Store().GetCalls;
    for (auto _ : state)
        benchmark::DoNotOptimize(passwords.Get(server, user));
    if (Store().GetCalls != callsBefore)
        state.SkipWithError("a Get reached the store");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GetFromMemory)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
