// Reads a generated catalogue over loopback TLS from the scripted TDS server: 20,000
// tables (10 columns, 2 indexes, a foreign key, a check, a default and 2 extended
// properties each), 5,000 views and 5,000 routines with 1 KB definitions, 2,000 triggers,
// 40,000 permissions and 40,000 dependencies; then the same catalogue twice over.
// Reports catalogue rows per second, and the reading side's peak and retained heap (the
// model kept after the read). The server makes its rows as it sends them, in the same
// process, so the heap figures hold the reader's share only: the server keeps one row.
// The time is the read alone: opening the connection, giving the heap back to the system
// before the read and dropping the model after it are left out. The benchmark's CPU time
// is the reading thread's; "process_cpu_s" adds the server's thread, and "page_faults"
// counts the process's faults during the read (both change less with the machine's load
// than the wall time).
//
// Then a hostile server against the real bounds of the catalogue batch (2 GB in all,
// 64 MB a value, and what the read keeps of it): rows of one set that never end (the
// same rows again, or each naming a principal and an object of its own, which the read
// keeps apart), a module definition past 64 MB, and rows that never end after one the
// reader refuses. Each read must end with the reader's
// sentence (printed); "peak_MB" is the most the process held at once during the read (the
// definition's case counts the server's copy of the value too).

#include "sql/SqlCommand.h"
#include "sql/SqlConnection.h"
#include "sql/SqlErrors.h"
#include "sql/SqlService.h"
#include "sql/schema/SchemaReader.h"
#include "support/catalogue/CatalogueGenerator.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

// The heap is counted by wrapping the C allocator (the C library lets a program replace
// it): each block handed out adds its size with the allocator's header (as the
// allocator's own statistics count it), each block given back takes it off,
// and the highest total is kept. Asking the allocator for its statistics instead would
// lock the arena and walk every free chunk, slowing the read it measures, more so the
// bigger the heap.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapPeak{0};

std::int64_t BlockSize(void* block)
{
    return static_cast<std::int64_t>(malloc_usable_size(block) + sizeof(std::size_t));
}

void* Counted(void* block)
{
    if (block) {
        const std::int64_t size = BlockSize(block);
        const std::int64_t now = heapInUse.fetch_add(size, std::memory_order_relaxed) + size;
        std::int64_t peak = heapPeak.load(std::memory_order_relaxed);
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return block;
}

void Uncounted(void* block)
{
    if (block)
        heapInUse.fetch_sub(BlockSize(block), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return Counted(__libc_malloc(size));
}

void free(void* block)
{
    Uncounted(block);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size)
{
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    const std::int64_t before = block ? BlockSize(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved || size == 0)
        heapInUse.fetch_sub(before, std::memory_order_relaxed);
    return moved ? Counted(moved) : nullptr;
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* made = Counted(__libc_memalign(alignment, size));
    if (!made)
        return ENOMEM;
    *block = made;
    return 0;
}

void* valloc(std::size_t size)
{
    return Counted(__libc_memalign(static_cast<std::size_t>(getpagesize()), size));
}

void* pvalloc(std::size_t size)
{
    const auto page = static_cast<std::size_t>(getpagesize());
    return Counted(__libc_memalign(page, (size + page - 1) / page * page));
}

} // extern "C"

namespace {

using namespace Tarnwick;
namespace T = Tarnwick::Testing;

const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("Bench-only-pw1");

struct ProcessUsage {
    double CpuSeconds = 0;
    double PageFaults = 0;

    static ProcessUsage Now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                    + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                double(usage.ru_minflt + usage.ru_majflt)};
    }
};

// A connection to the bench's server, signed in.
std::unique_ptr<Sql::SqlConnection> OpenConnection(const Sql::SqlTarget& target)
{
    auto connection = std::make_unique<Sql::SqlConnection>(Sql::SqlService::BuildConnectionString(target));
    connection->SetCredential({User, Password});
    connection->Open({});
    return connection;
}

// Starts the heap watch from what is in use now, freed pages given back first; returns that.
std::int64_t WatchHeapFromNow()
{
    malloc_trim(0);
    const std::int64_t now = heapInUse.load();
    heapPeak.store(now);
    return now;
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
    double processCpu = 0;
    double pageFaults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Sql::Schema::DatabaseSchema> schema;
        {
            const auto connection = OpenConnection(target);
            const std::int64_t before = WatchHeapFromNow();
            const ProcessUsage usageBefore = ProcessUsage::Now();
            state.ResumeTiming();
            schema.emplace(Sql::Schema::SchemaReader::Read(*connection, {}));
            state.PauseTiming();
            const ProcessUsage usageAfter = ProcessUsage::Now();
            processCpu += usageAfter.CpuSeconds - usageBefore.CpuSeconds;
            pageFaults += usageAfter.PageFaults - usageBefore.PageFaults;
            peak = double(heapPeak.load() - before);
            retained = double(heapInUse.load() - before);
        }
        benchmark::DoNotOptimize(schema->Tables.size());
        schema.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(size.Rows()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["rows"] = double(size.Rows());
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["retained_MB"] = retained / (1024.0 * 1024.0);
    state.counters["process_cpu_s"] = processCpu / double(state.iterations());
    state.counters["page_faults"] = pageFaults / double(state.iterations());
}

BENCHMARK(BM_ReadCatalogue)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HostileCatalogue(benchmark::State& state)
{
    const QByteArray authority = T::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    const T::CatalogueSample sample = T::CatalogueSample::Load(QStringLiteral("source"));
    T::CatalogueScript script;
    switch (state.range(0)) {
    case 0:
        state.SetLabel("permission rows that never end");
        script.EndlessSet = 21;
        break;
    case 1:
        state.SetLabel("permission rows that never end, each naming new ones");
        script.EndlessSet = 21;
        script.EndlessRow = [](qint64 index, T::TdsRow& row) {
            row[0] = QStringLiteral("user%1").arg(index);
            row[4] = QStringLiteral("dbo.Table%1").arg(index);
        };
        break;
    case 2:
        state.SetLabel("a definition of 80 MB");
        script.DefinitionLength = 40 << 20;
        break;
    default:
        state.SetLabel("schema rows that never end after one refused");
        script.EndlessSet = 3;
        script.EndlessRow = [](qint64, T::TdsRow& row) { row[1] = T::TdsValue(); };
        break;
    }
    T::ScriptedTdsServer server;
    server.AddSqlLogin(User, Password);
    T::ScriptCatalogue(server, sample, script);
    const Sql::SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()),
                                std::get<QString>(sample.Sets[0].at(0)[0].Value), Sql::SqlSignIn::SqlLogin, false, User};
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto connection = OpenConnection(target);
        const std::int64_t before = WatchHeapFromNow();
        state.ResumeTiming();
        try {
            Sql::Schema::SchemaReader::Read(*connection, {});
            state.SkipWithError("the hostile read ended without a failure");
        } catch (const Core::Exception& failure) {
            state.PauseTiming();
            std::fprintf(stderr, "%s\n", qPrintable(failure.Message()));
            state.ResumeTiming();
        }
        peak = double(heapPeak.load() - before);
    }
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
}

BENCHMARK(BM_HostileCatalogue)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
