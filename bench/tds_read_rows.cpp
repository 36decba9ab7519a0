// Reads 1,000,000 rows of eight mixed columns from the scripted TDS server over loopback
// (TLS on, as always), once with this project's client and once with FreeTDS's bsqldb
// writing to /dev/null, and reports rows per second and the time per row of each, in
// wall time and in the client's own CPU time. Both read from the same server in the
// same run; the server makes its rows as it sends them and is often the slower side, so
// the CPU figures are the ones that compare the clients.
//
// The rows are the shared mixed rows with a datetime in place of the datetime2 column:
// DB-Library (bsqldb) refuses the date and time types that came with TDS 7.3.

#include "sql/tds/TdsConnection.h"
#include "sql/tds/TdsDataReader.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/certs/TestCertificates.h"

#include "QtBenchmarkMain.h"
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace {

using namespace Tarnwick::Sql::Tds;
namespace Testing = Tarnwick::Testing;

constexpr qint64 RowCount = 1'000'000;
const QString Query = QStringLiteral("SELECT * FROM mixed");
const QString User = QStringLiteral("bench");
const QString Password = QStringLiteral("Bench-only-pw1");

Testing::ScriptedTdsServer& Server()
{
    static Testing::ScriptedTdsServer* server = [] {
        auto* s = new Testing::ScriptedTdsServer();
        s->AddSqlLogin(User, Password);
        // bsqldb sends the text with a line feed.
        Testing::TdsResultSet rows = Testing::MixedRows(RowCount);
        rows.Columns[4] = Testing::Column(QStringLiteral("stamp"), Testing::TdsType::DateTime);
        rows.Generate = [](qint64 index, Testing::TdsRow& row) {
            for (int c = 0; c < 8; ++c)
                row[static_cast<std::size_t>(c)] = Testing::MixedRowValue(index, c);
            row[4] = std::get<QString>(row[4].Value).chopped(4); // .1234567 -> .123
        };
        s->OnBatchMatching(QRegularExpression(QStringLiteral("^\\s*SELECT \\* FROM mixed\\s*$"))).Returns(rows);
        return s;
    }();
    return *server;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SetCounters(benchmark::State& state, qint64 rows, double clientCpuSeconds)
{
    state.counters["client_cpu_ns_per_row"] = benchmark::Counter(clientCpuSeconds * 1e9 / static_cast<double>(std::max<qint64>(rows, 1)));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(rows) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TarnwickClient(benchmark::State& state)
{
    const QByteArray caFile = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", caFile.constData(), 1);
    TdsConnectionString cs;
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost,%1").arg(Server().Port()));
    cs.Set(TdsConnectionString::InitialCatalogKey, QStringLiteral("bench"));
    TdsConnection connection(cs);
    connection.SetCredential({User, Password});
    connection.Open(std::stop_token());
    TdsCommand command;
    command.Text = Query;
    command.TimeoutSeconds = 0;
    qint64 rows = 0;
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state) {
        auto reader = connection.ExecuteReader(command, std::stop_token());
        // Every value is taken out, as the catalogue reader does.
        while (reader->Read()) {
            benchmark::DoNotOptimize(reader->GetInt32(0));
            if (!reader->IsNull(1))
                benchmark::DoNotOptimize(reader->GetInt64(1));
            benchmark::DoNotOptimize(reader->GetString(2));
            benchmark::DoNotOptimize(reader->GetDecimal(3));
            benchmark::DoNotOptimize(reader->GetDateTime(4));
            if (!reader->IsNull(5))
                benchmark::DoNotOptimize(reader->GetBoolean(5));
            benchmark::DoNotOptimize(reader->GetDouble(6));
            benchmark::DoNotOptimize(reader->GetBytes(7));
            ++rows;
        }
    }
    SetCounters(state, rows, ThreadCpuSeconds() - cpuStart);
}

void FreeTdsBsqldb(benchmark::State& state)
{
    const QString bsqldb = QStandardPaths::findExecutable(QStringLiteral("bsqldb"));
    if (bsqldb.isEmpty()) {
        state.SkipWithError("bsqldb is not installed");
        return;
    }
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("freetds.conf"));
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[global]\n    tds version = 7.4\n    client charset = UTF-8\n"
                              "[scripted]\n    host = localhost\n    port = %1\n    encryption = require\n"
                              "    ca file = %2\n    check certificate hostname = yes\n")
                   .arg(Server().Port())
                   .arg(Testing::TestCertificates::Shared().AuthorityFile())
                   .toUtf8());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FREETDSCONF"), config);
    environment.remove(QStringLiteral("TDSVER"));
    qint64 rows = 0;
    const double cpuStart = ChildrenCpuSeconds();
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QStringLiteral("/dev/null"));
        process.start(bsqldb, {QStringLiteral("-S"), QStringLiteral("scripted"), QStringLiteral("-U"), User, QStringLiteral("-P"),
                                  Password, QStringLiteral("-D"), QStringLiteral("bench")});
        process.write(Query.toUtf8() + "\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(600'000) || process.exitCode() != 0) {
            state.SkipWithError(("bsqldb failed: " + process.readAllStandardError().toStdString()).c_str());
            return;
        }
        rows += RowCount;
    }
    SetCounters(state, rows, ChildrenCpuSeconds() - cpuStart);
}

BENCHMARK(TarnwickClient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FreeTdsBsqldb)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInQtApplication(argc, argv);
}
