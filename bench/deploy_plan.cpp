// The deploy plan of the sample server's generated pair (about 50,000 objects a side, a
// tenth of them differing, twelve routines of 3,000 lines), read once over loopback TLS
// as the application reads it and compared under the default options: every difference
// chosen, as the comparison ticks them at first, and every other one of them.
#include "schema_compare/SchemaCompareService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"
#include "support/workspace/SampleTdsServer.h"

#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Tarnwick::SchemaCompare;
namespace T = Tarnwick::Testing;

namespace {

struct LargePair {
    SchemaPair Pair;
    QList<DeployObject> Differing;
};

const LargePair& Read()
{
    static const std::unique_ptr<LargePair> read = [] {
        const QString password = QStringLiteral("Bench-Pa55!");
        T::SampleTdsServer server(password, T::SampleTdsServer::LargeSize());
        T::FakeSecretStore store;
        Tarnwick::Sql::SqlPasswords passwords(store);
        passwords.Set(server.Server(), T::SampleTdsServer::UserName, password, false);
        const SchemaCompareService service(std::make_shared<Tarnwick::Sql::SqlService>(nullptr, passwords));
        auto made = std::make_unique<LargePair>(LargePair{service.Read(server.LargeSource(), server.LargeTarget(), {}), {}});
        const SchemaComparison comparison = SchemaCompareService::Compare(made->Pair, {});
        for (const ComparedObject& object : comparison.Objects)
            if (object.State != ObjectState::Same)
                made->Differing.append(DeployObject{object.Kind, object.Name});
        return made;
    }();
    return *read;
}

// Argument: 1 plans every difference, 2 every other one.
void PlanLargePair(benchmark::State& state)
{
    const LargePair& large = Read();
    QList<DeployObject> chosen;
    for (qsizetype i = 0; i < large.Differing.size(); i += state.range(0))
        chosen.append(large.Differing[i]);
    qsizetype steps = 0;
    for (auto _ : state) {
        const DeployPlan plan = SchemaCompareService::Plan(large.Pair, {}, chosen);
        steps = plan.Steps.size();
    }
    state.counters["chosen"] = double(chosen.size());
    state.counters["steps"] = double(steps);
}

} // namespace

BENCHMARK(PlanLargePair)->ArgName("every")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv)
{
    return RunBenchmarksInQtApplication(argc, argv);
}
