// How long the assistant's list of differences takes over 50,000 differing objects:
// the whole list (which stops at the answer's cut), a filter that scans every name, and
// the Differences text built before every request.
#include "QtBenchmarkMain.h"

#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/SchemaCompareActions.h"

#include "core/Async.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"


namespace {

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::SchemaCompare::Desktop;
using namespace Tarnwick::SchemaCompare::Desktop::ViewModels;

// A main view model showing a comparison of 50,000 differing objects in six kinds.
struct Workspace {
    Testing::WorkspaceServices kit;
    std::unique_ptr<MainViewModel> main;

    Workspace()
    {
        kit.store.Save(SavedComparison(Testing::WindowsSide("sql01", "Source"), Testing::WindowsSide("sql02", "Target")));
        main = std::make_unique<MainViewModel>(kit.services);
        main->SetSelected(main->Comparisons()[0]);
        Testing::WaitUntil([this] { return !main->Current()->IsBusy(); });

        const SchemaObjectKind kinds[] = {SchemaObjectKind::Table, SchemaObjectKind::View, SchemaObjectKind::Procedure,
                                          SchemaObjectKind::Function, SchemaObjectKind::Trigger,
                                          SchemaObjectKind::Sequence};
        const ObjectState states[] = {ObjectState::Different, ObjectState::OnlyInSource, ObjectState::OnlyInTarget};
        QList<ComparedObject> objects;
        objects.reserve(50000);
        for (int i = 0; i < 50000; ++i) {
            ComparedObject object;
            object.Kind = kinds[i % 6];
            object.Name = QStringLiteral("dbo.Object_%1").arg(i, 5, 10, QChar(u'0'));
            object.State = states[i % 3];
            if (object.State == ObjectState::Different)
                object.Changes = Core::SharedList<SchemaChange>(
                    {SchemaChange{QStringLiteral("Column Name"), QStringLiteral("nvarchar(50)"),
                                  QStringLiteral("nvarchar(40)")}});
            objects.append(std::move(object));
        }
        SchemaComparison result;
        result.SourceDatabase = QStringLiteral("Source");
        result.TargetDatabase = QStringLiteral("Target");
        result.Objects = Core::SharedList<ComparedObject>(std::move(objects));
        main->Current()->Show(result);
    }

    QString Run(const QString& arguments)
    {
        return Core::WaitFor(SchemaCompareActions::RunAsync(
            *main, Assistant::AssistantCall{QStringLiteral("c"), QStringLiteral("list_differences"), arguments}, {}));
    }
};

// Made once and left to the end of the process: its view models must not outlive the
// application object, which goes first.
Workspace& Shared()
{
    static Workspace* workspace = new Workspace;
    return *workspace;
}

void ListEverything(benchmark::State& state)
{
    Workspace& workspace = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.Run(QStringLiteral("{}")));
}
BENCHMARK(ListEverything)->Unit(benchmark::kMillisecond);

// Every name is read: "_4999" is held by ten objects.
void ListFiltered(benchmark::State& state)
{
    Workspace& workspace = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.Run(QStringLiteral(R"({"filter":"_4999"})")));
}
BENCHMARK(ListFiltered)->Unit(benchmark::kMillisecond);

void ListNothingMatches(benchmark::State& state)
{
    Workspace& workspace = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(workspace.Run(QStringLiteral(R"({"filter":"no such name"})")));
}
BENCHMARK(ListNothingMatches)->Unit(benchmark::kMillisecond);

void DifferencesContext(benchmark::State& state)
{
    Workspace& workspace = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(SchemaCompareActions::DifferenceLines(*workspace.main->Current()));
}
BENCHMARK(DifferencesContext)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInQtApplication(argc, argv);
}
