// The script window over a 100,000-line deploy script: opening it (tokens, window and
// first paint; goal under 300 ms), and one paint of the lines in view at the top and at
// the end (goal under 8 ms each, whatever the script's length).
#include "QtBenchmarkMain.h"
#include "SampleDeployScript.h"
#include "app/Views/ScriptWindow.h"
#include "app/Views/SqlLinesView.h"
#include "desktop/Styles/TarnwickStyles.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <memory>

using Tarnwick::SchemaCompare::Desktop::Views::ScriptWindow;
using Tarnwick::SchemaCompare::Desktop::Views::SqlLinesView;

namespace {

const QString& Script()
{
    static const QString script = SampleDeployScript(100000);
    return script;
}

} // namespace

static void OpenScriptWindow(benchmark::State& state)
{
    Script(); // made before the clock starts
    // In the application a script is opened from windows already shown: the style, the
    // fonts and the code font are set up by then. A small script window shown once here
    // does the same, so the first timed opening is not also the process's first window.
    {
        ScriptWindow warm(nullptr, QStringLiteral("Deploy script"), QString(), QStringLiteral("SELECT 1;\nGO\n"));
        warm.show();
        QApplication::processEvents();
    }
    for (auto _ : state) {
        auto window = std::make_unique<ScriptWindow>(nullptr, QStringLiteral("Deploy script"), QStringLiteral("100,000 lines"),
            Script());
        window->show();
        // The first paint happens when the window is laid out and exposed.
        QApplication::processEvents();
        if (window->findChild<SqlLinesView*>()->LinesPaintedLast() == 0) {
            // A skipped run must leave the loop at once: the timer calls below are not
            // allowed once it has been marked as failed.
            state.SkipWithError("nothing was painted");
            break;
        }
        // Closing is not opening: freeing the lines is left out of the time.
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenScriptWindow)->Unit(benchmark::kMillisecond);

static void PaintLinesInView(benchmark::State& state)
{
    ScriptWindow window(nullptr, QStringLiteral("Deploy script"), QStringLiteral("100,000 lines"), Script());
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<SqlLinesView*>();
    const bool atEnd = state.range(0) == 1;
    view->verticalScrollBar()->setValue(atEnd ? view->verticalScrollBar()->maximum() : 0);
    QApplication::processEvents();
    for (auto _ : state)
        view->viewport()->repaint();
    state.SetLabel(atEnd ? "end" : "top");
}
BENCHMARK(PaintLinesInView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksInWidgetApplication(
        argc, argv, [] { Tarnwick::Desktop::Styles::TarnwickStyles::Apply(Tarnwick::Desktop::Styles::ThemeVariant::Light); });
}
