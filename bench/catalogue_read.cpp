// Reads a generated catalogue over loopback TLS from the scripted TDS server: 20,000
// tables (10 columns, 2 indexes, a foreign key, a check, a default and 2 extended
// properties each), 5,000 views and 5,000 routines with 1 KB definitions, 2,000 triggers,
// 40,000 permissions and 40,000 dependencies; then the same catalogue twice over.
// Reports catalogue rows per second, and the reading side's peak and retained heap (the
// model kept after the read). The server makes its rows as it sends them, in the same
// process, so the heap figures hold the reader's share only: the server keeps one row.

#include "sql/SqlConnection.h"
#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueGenerator.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <thread>

namespace {

using namespace Tarnwick;
namespace T = Tarnwick::Testing;

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("Bench-only-pw1");

std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_ReadCatalogue(benchmark::State& state)
{
    const QByteArray authority = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    const T::CatalogueSize size = T::CatalogueSize().Times(static_cast<int>(state.range(0)));
    T::ScriptedTdsServer server;
    server.AddSqlLogin(User, Password);
    T::ScriptGeneratedCatalogue(server, size);
    const Sql::SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()), QStringLiteral("Sales"),
                                Sql::SqlSignIn::SqlLogin, false, User};

    double peak = 0;
    double retained = 0;
    for (auto _ : state) {
        Sql::SqlConnection connection(Sql::SqlService::BuildConnectionString(target));
        connection.SetCredential({User, Password});
        connection.Open({});
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        std::atomic<bool> reading = true;
        std::atomic<std::size_t> highest = before;
        std::thread sampler([&] {
            while (reading) {
                highest = std::max(highest.load(), HeapInUse());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        auto schema = Sql::Schema::SchemaReader::Read(connection, {});
        reading = false;
        sampler.join();
        malloc_trim(0);
        peak = double(highest - before);
        retained = double(HeapInUse() - before);
        benchmark::DoNotOptimize(schema.Tables.size());
    }
    state.counters["rows/s"] = benchmark::Counter(double(size.Rows()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["rows"] = double(size.Rows());
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["retained_MB"] = retained / (1024.0 * 1024.0);
}

BENCHMARK(BM_ReadCatalogue)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
