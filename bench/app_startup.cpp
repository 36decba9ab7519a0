// Start-up with 200 saved comparisons: every service built, the store read, the main
// view model and window made and the window shown and laid out, on the offscreen
// platform (goal: under 1 s).
#include "QtBenchmarkMain.h"
#include "app/App.h"
#include "app/Views/MainWindow.h"
#include "workspace/ComparisonStore.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare::Desktop;

namespace {

void StartWith200Comparisons(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString data = QDir(home.path()).filePath(QStringLiteral("Tarnwick"));
    {
        ComparisonStore store(QDir(data).filePath(QStringLiteral("schemacompare-desktop.json")));
        for (int i = 0; i < 200; ++i) {
            const auto side = [i](const char* role) {
                return Sql::SqlTarget{QStringLiteral("sql%1.contoso.com").arg(i % 7), QStringLiteral("%1_%2").arg(QLatin1String(role)).arg(i),
                                      Sql::SqlSignIn::SqlLogin, i % 2 == 0, QStringLiteral("deployer")};
            };
            store.Save(SavedComparison(side("Dev"), side("Prod")));
        }
    }
    for (auto _ : state) {
        auto app = Views::AppServices::Start(qApp, data);
        app->Window().show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(app.get());
        state.PauseTiming();
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(StartWith200Comparisons)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksInWidgetApplication(argc, argv);
}
