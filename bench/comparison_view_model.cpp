// The comparison on show with 50,000 differing objects: putting a result on show, one
// keystroke of the name filter, ticking every row through a group box, and one tick.
#include "workspace/ViewModels/ComparisonViewModel.h"

#include "QtBenchmarkMain.h"

#include "support/workspace/WorkspaceServices.h"


namespace {

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Desktop;
using Tarnwick::SchemaCompare::Desktop::ViewModels::ComparisonViewModel;

constexpr int Objects = 50000;

// One table kind, so a single group holds every row: the largest group box there can be.
SchemaComparison Result()
{
    QList<ComparedObject> objects;
    objects.reserve(Objects);
    for (int i = 0; i < Objects; ++i) {
        ComparedObject object;
        object.Kind = SchemaObjectKind::Table;
        object.Name = QStringLiteral("dbo.Table%1").arg(i, 5, 10, QLatin1Char('0'));
        object.State = ObjectState(i % 3);
        object.SourceScript = QStringLiteral("CREATE TABLE ") + object.Name + QStringLiteral(" (Id int);");
        objects.append(object);
    }
    return SchemaComparison{"src", "Sales", "dst", "SalesCopy", Core::SharedList<ComparedObject>(std::move(objects))};
}

// Real services over fakes that no benchmark reaches.
struct Workspace {
    Testing::WorkspaceServices kit;
    ComparisonViewModel view{kit.services,
                             SavedComparison(Sql::SqlTarget{"src", "Sales", Sql::SqlSignIn::Windows, false, std::nullopt},
                                             Sql::SqlTarget{"dst", "SalesCopy", Sql::SqlSignIn::Windows, false,
                                                            std::nullopt})};
};

void ShowFiftyThousand(benchmark::State& state)
{
    Workspace workspace;
    const SchemaComparison result = Result();
    for (auto _ : state) {
        workspace.view.Show(result);
        // The replaced rows go in a turn of the event loop of their own.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(workspace.view.Rows().size());
}
BENCHMARK(ShowFiftyThousand)->Unit(benchmark::kMillisecond);

void DropReplacedResult(benchmark::State& state)
{
    Workspace workspace;
    const SchemaComparison result = Result();
    for (auto _ : state) {
        state.PauseTiming();
        workspace.view.Show(result);
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(DropReplacedResult)->Unit(benchmark::kMillisecond);

void FilterKeystroke(benchmark::State& state)
{
    Workspace workspace;
    workspace.view.Show(Result());
    // Typing one more character and taking it back, over 50,000 rows, in turn.
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        workspace.view.Filter.Set(longer ? QStringLiteral("table1") : QStringLiteral("table"));
    }
    state.counters["entries"] = double(workspace.view.Entries.Get().size());
}
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);

void TickAllThroughAGroupBox(benchmark::State& state)
{
    Workspace workspace;
    workspace.view.Show(Result());
    auto* group = workspace.view.Groups.Get().front();
    bool tick = false;
    for (auto _ : state) {
        tick = !tick;
        group->SetAllTicked(tick);
    }
    state.counters["rows"] = double(group->VisibleRows().size());
}
BENCHMARK(TickAllThroughAGroupBox)->Unit(benchmark::kMillisecond);

void OneTick(benchmark::State& state)
{
    Workspace workspace;
    workspace.view.Show(Result());
    auto* row = workspace.view.Groups.Get().front()->Rows()[Objects / 3];
    for (auto _ : state)
        row->IsChecked.Set(!row->IsChecked.Get());
}
BENCHMARK(OneTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInQtApplication(argc, argv);
}
