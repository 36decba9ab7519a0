// The comparison settings dialog's object list at 50,000 names: showing a loaded pair,
// one filter keystroke, and ticking every row through the tick-all box; each for the
// view model alone and with the window on screen (offscreen), until the list view has
// laid out and painted.
#include "QtBenchmarkMain.h"
#include "app/Views/ComparisonSettingsWindow.h"
#include "workspace/ViewModels/ComparisonSettingsViewModel.h"

#include "support/schema/SchemaBuilder.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include "core/Async.h"
#include "schema_compare/SchemaCompareService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <benchmark/benchmark.h>

namespace {

using namespace Tarnwick;
using namespace Tarnwick::Testing::SchemaBuilder;
using SchemaCompare::Desktop::SavedComparison;
using SchemaCompare::Desktop::ViewModels::ComparisonSettingsViewModel;
using SchemaCompare::Desktop::Views::ComparisonSettingsWindow;

constexpr int Names = 50000;

// Both sides hold the same 50,000 tables in 50 schemas, so every name is one row.
const SchemaCompare::SchemaPair& Pair()
{
    static const SchemaCompare::SchemaPair pair = [] {
        QList<TableInfo> tables;
        tables.reserve(Names);
        for (int i = 0; i < Names; ++i)
            tables.append(Table(QStringLiteral("s%1").arg(i % 50), QStringLiteral("Table_%1").arg(i)));
        const DatabaseSchema schema = DatabaseBuilder(QStringLiteral("sql01"), QStringLiteral("Big"))
                                          .With([&](DatabaseSchema& s) { s.Tables = Core::SharedList<TableInfo>(tables); });
        const Sql::SqlTarget source{QStringLiteral("sql01"), QStringLiteral("Big"), Sql::SqlSignIn::Windows, false, {}};
        Sql::SqlTarget target = source;
        target.Database = QStringLiteral("Copy");
        return SchemaCompare::SchemaPair{source, target, schema, schema};
    }();
    return pair;
}

struct Dialog {
    Testing::WorkspaceServices kit;
    std::unique_ptr<ComparisonSettingsViewModel> vm;
    std::unique_ptr<ComparisonSettingsWindow> window;

    explicit Dialog(bool withWindow)
    {
        vm = std::make_unique<ComparisonSettingsViewModel>(kit.services, SavedComparison(Pair().Source, Pair().Target),
                                                           Pair());
        if (withWindow) {
            window = std::make_unique<ComparisonSettingsWindow>(vm.get());
            window->show();
            Testing::WaitUntil([&] { return !vm->IsLoading.Get() && vm->HasObjects.Get(); }, std::chrono::minutes(2));
        } else {
            Core::WaitFor(vm->StartAsync());
        }
        Settle();
    }
    // The list view lays out and paints what the change left it.
    void Settle()
    {
        if (!window)
            return;
        window->List()->doItemsLayout();
        window->List()->viewport()->repaint();
        QApplication::processEvents();
    }
    QCheckBox* AllTicked() const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>())
            if (box->text().isEmpty())
                return box;
        return nullptr;
    }
};

// Compares the handed-in pair again and rebuilds the whole list (the options changed).
void Rebuild(benchmark::State& state)
{
    Dialog dialog(state.range(0) != 0);
    for (auto _ : state) {
        Core::WaitFor(dialog.vm->StartAsync());
        dialog.Settle();
    }
    state.counters["rows"] = dialog.vm->Objects().Count();
}
BENCHMARK(Rebuild)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One keystroke in the filter box: "s1" becomes "s1/" (nothing) and back to "s1".
void FilterKeystroke(benchmark::State& state)
{
    Dialog dialog(state.range(0) != 0);
    dialog.vm->Filter.Set(QStringLiteral("s1"));
    dialog.Settle();
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        const QString text = longer ? QStringLiteral("s1.Table_1") : QStringLiteral("s1");
        if (dialog.window)
            dialog.window->findChild<QLineEdit*>()->setText(text);
        else
            dialog.vm->Filter.Set(text);
        dialog.Settle();
    }
}
BENCHMARK(FilterKeystroke)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Ticks or clears every row through the tick-all box.
void TickAll(benchmark::State& state)
{
    Dialog dialog(state.range(0) != 0);
    for (auto _ : state) {
        if (dialog.window)
            dialog.AllTicked()->click();
        else
            dialog.vm->SetAllTicked(!dialog.vm->AllTicked.Get().value_or(false));
        dialog.Settle();
    }
}
BENCHMARK(TickAll)->ArgName("window")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One row's tick: the summary follows without counting the rows again.
void TickOne(benchmark::State& state)
{
    Dialog dialog(false);
    auto* row = dialog.vm->Objects()[Names / 2];
    for (auto _ : state)
        row->IsChecked.Set(!row->IsChecked.Get());
}
BENCHMARK(TickOne)->Unit(benchmark::kMicrosecond);

// What the rebuild spends on comparing the pair (on the thread pool), for reading the
// rebuild's figure.
void CompareOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SchemaCompare::SchemaCompareService::Compare(Pair(), {}));
}
BENCHMARK(CompareOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInWidgetApplication(argc, argv);
}
