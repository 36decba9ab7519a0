// DeployRunner::Run of 10,000 one-line batches (100 steps of 100) against the scripted
// TDS server on loopback: one transaction, each batch its own command, answered at once.
#include "schema_compare/DeployRunner.h"

#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/ScriptedTdsServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;

namespace {

DeployPlan OneLineBatches()
{
    QList<DeployStep> steps;
    for (int s = 0; s < 100; ++s) {
        QList<QString> batches;
        for (int b = 0; b < 100; ++b)
            batches.append(QStringLiteral("INSERT INTO [dbo].[T] ([Id]) VALUES (%1);").arg(s * 100 + b));
        steps.append(DeployStep{QStringLiteral("Step %1").arg(s), SharedList<QString>(batches)});
    }
    SharedList<DeployStep> list(std::move(steps));
    return DeployPlan{list, {}, 100, DeployPlan::FingerprintOf(list)};
}

void Run(benchmark::State& state)
{
    const QByteArray authority = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("bench"), QStringLiteral("Bench-Pa55!"));
    server.OnBatch(DeployRunner::SessionOptions());
    server.OnBatchMatching(QRegularExpression(QStringLiteral("^INSERT ")));
    const Sql::SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()), QStringLiteral("Bench"),
                                Sql::SqlSignIn::SqlLogin, false, QStringLiteral("bench")};
    Sql::SqlConnection connection(Sql::SqlService::BuildConnectionString(target));
    connection.SetCredential({QStringLiteral("bench"), QStringLiteral("Bench-Pa55!")});
    connection.Open({});

    const DeployPlan plan = OneLineBatches();
    for (auto _ : state)
        DeployRunner::Run(connection, plan, {}, {});
    state.counters["batches_per_s"] = benchmark::Counter(double(state.iterations()) * 10000, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(Run)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
