// The comparison view with 50,000 differing objects, offscreen: a filter keystroke
// until the list has reset and painted its visible rows, ticking every row of a kind
// through its group box until the list has repainted, and selecting an object whose
// two scripts have 3,000 lines each until both panes have painted (goal for each:
// under 100 ms).
#include "QtBenchmarkMain.h"
#include "app/Views/ComparisonView.h"
#include "app/Views/DetailPane.h"
#include "app/Views/ResultListModel.h"
#include "app/Views/ResultListView.h"
#include "app/Views/ScriptPane.h"
#include "support/workspace/ComparisonFixture.h"

#include "desktop/Styles/TarnwickStyles.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <memory>

using namespace Tarnwick;
using SchemaCompare::ObjectState;
using SchemaCompare::SchemaObjectKind;
using SchemaCompare::Desktop::Views::ComparisonView;

namespace {

// Objects of six kinds, named so that one letter narrows the list to about a tenth.
QList<SchemaCompare::ComparedObject> ManyObjects(int count, const Core::OptionalText& source, const Core::OptionalText& target)
{
    const SchemaObjectKind kinds[] = {SchemaObjectKind::Table, SchemaObjectKind::View, SchemaObjectKind::Function,
        SchemaObjectKind::Procedure, SchemaObjectKind::Synonym, SchemaObjectKind::Trigger};
    QList<SchemaCompare::ComparedObject> objects;
    objects.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto state = i % 5 == 0 ? ObjectState::OnlyInSource : ObjectState::Different;
        objects.append(Testing::Compared(kinds[i % 6], QStringLiteral("dbo.%1_Object%2").arg(QChar(u'a' + i % 10)).arg(i), state, source, target));
    }
    return objects;
}

// Exactly that many lines (no line feed after the last): the line difference still
// runs at 3,000.
QString Script(int lines, int seed)
{
    QStringList text;
    for (int i = 0; i < lines; ++i) {
        if (i % 7 == seed % 7)
            text.append(QStringLiteral("    -- changed line %1 in version %2").arg(i).arg(seed));
        else
            text.append(QStringLiteral("    SELECT [c%1], N'text %1', %1 FROM [dbo].[T%1] WHERE [id] = %1;").arg(i));
    }
    return text.join(u'\n');
}

struct Shown {
    explicit Shown(QList<SchemaCompare::ComparedObject> objects)
    {
        fixture.Show(std::move(objects));
        view = std::make_unique<ComparisonView>(fixture.vm.get());
        view->resize(1400, 900);
        view->show();
        QApplication::processEvents();
    }

    // Runs the layout and paints what is on show, as the next frame would.
    void Paint()
    {
        view->ResultList()->doItemsLayout();
        view->repaint();
        view->ResultList()->viewport()->repaint();
    }

    Testing::ComparisonFixture fixture;
    std::unique_ptr<ComparisonView> view;
};

} // namespace

static void FilterKeystrokeOn50000(benchmark::State& state)
{
    Shown shown(ManyObjects(50'000, QStringLiteral("CREATE TABLE t (a int)"), QStringLiteral("CREATE TABLE t (a bigint)")));
    const QString filters[] = {QStringLiteral("dbo.c"), QString()};
    int turn = 0;
    for (auto _ : state) {
        shown.fixture.vm->Filter.Set(filters[turn++ % 2]);
        shown.Paint();
    }
    state.counters["entries"] = double(shown.view->Results()->rowCount());
}
BENCHMARK(FilterKeystrokeOn50000)->Unit(benchmark::kMillisecond)->Iterations(20);

static void TickAllThroughGroupBoxOf50000(benchmark::State& state)
{
    Shown shown(ManyObjects(50'000, QStringLiteral("CREATE TABLE t (a int)"), QStringLiteral("CREATE TABLE t (a bigint)")));
    auto* model = shown.view->Results();
    int turn = 0;
    for (auto _ : state) {
        model->setData(model->index(0), int(turn++ % 2 ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
        shown.Paint();
    }
    state.counters["rows in group"] = double(model->GroupAt(0)->VisibleRows().size());
}
BENCHMARK(TickAllThroughGroupBoxOf50000)->Unit(benchmark::kMillisecond)->Iterations(20);

static void SelectObjectWithTwo3000LineScripts(benchmark::State& state)
{
    // Each pick is a new object, so the line difference and the tokens are worked out
    // every time, as on a first click.
    const int picks = 20;
    Shown shown(ManyObjects(picks, Script(3000, 1), Script(3000, 2)));
    auto* model = shown.view->Results();
    int row = 1;
    for (auto _ : state) {
        while (!model->ObjectAt(row))
            ++row;
        shown.fixture.vm->SelectedEntry.Set(model->EntryAt(row++));
        shown.view->Detail()->repaint();
        shown.view->Detail()->SourcePane()->repaint();
        shown.view->Detail()->TargetPane()->repaint();
    }
}
BENCHMARK(SelectObjectWithTwo3000LineScripts)->Unit(benchmark::kMillisecond)->Iterations(14);

int main(int argc, char** argv)
{
    return RunBenchmarksInWidgetApplication(
        argc, argv, [] { Desktop::Styles::TarnwickStyles::Apply(Desktop::Styles::ThemeVariant::Light); });
}
