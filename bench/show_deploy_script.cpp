// "Show deploy script" on the sample server's generated pair (about 50,000 objects a side,
// a tenth of them differing, as the comparison ticks them at first), the whole way from
// the command to the script window painted: the plan, the script's text, the window with
// its lines, through the real window service. Goal: under 1.5 s on a quiet 8-core
// machine. The pair is read once over loopback TLS and compared once, before the clock.
#include "app/Views/SchemaCompareWindows.h"
#include "app/Views/ScriptWindow.h"
#include "app/Views/SqlLinesView.h"
#include "desktop/Styles/TarnwickStyles.h"
#include "schema_compare/SchemaCompareService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"
#include "support/workspace/SampleTdsServer.h"
#include "support/workspace/WorkspaceServices.h"
#include "workspace/ViewModels/ComparisonViewModel.h"

#include "QtBenchmarkMain.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <memory>

using namespace Tarnwick::SchemaCompare;
namespace Core = Tarnwick::Core;
namespace Sql = Tarnwick::Sql;
namespace T = Tarnwick::Testing;
namespace Views = Tarnwick::SchemaCompare::Desktop::Views;
namespace Styles = Tarnwick::Desktop::Styles;
using Tarnwick::SchemaCompare::Desktop::SavedComparison;
using Tarnwick::SchemaCompare::Desktop::SchemaCompareServices;
using Tarnwick::SchemaCompare::Desktop::ViewModels::ComparisonViewModel;

namespace {

struct LargePair {
    Sql::SqlTarget Source;
    Sql::SqlTarget Target;
    Sql::Schema::DatabaseSchema SourceSchema;
    Sql::Schema::DatabaseSchema TargetSchema;
};

const QString Password = QStringLiteral("Bench-Pa55!");

const LargePair& Read()
{
    static const std::unique_ptr<LargePair> read = [] {
        const QString& password = Password;
        T::SampleTdsServer server(password, T::SampleTdsServer::LargeSize());
        T::FakeSecretStore store;
        Sql::SqlPasswords passwords(store);
        passwords.Set(server.Server(), T::SampleTdsServer::UserName, password, false);
        const SchemaCompareService service(std::make_shared<Sql::SqlService>(nullptr, passwords));
        const SchemaPair pair = service.Read(server.LargeSource(), server.LargeTarget(), {});
        return std::make_unique<LargePair>(
            LargePair{server.LargeSource(), server.LargeTarget(), pair.SourceSchema, pair.TargetSchema});
    }();
    return *read;
}

// Closes each script window once it has painted its lines: what the person sees first.
class CloseOncePainted final : public QObject {
public:
    qsizetype Lines = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* viewport = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        auto* view = viewport ? qobject_cast<Views::SqlLinesView*>(viewport->parentWidget()) : nullptr;
        if (view && view->viewport() == viewport) {
            QPointer<Views::SqlLinesView> painted(view);
            QMetaObject::invokeMethod(
                this,
                [painted, this] {
                    if (!painted || painted->LinesPaintedLast() == 0)
                        return;
                    Lines = painted->Lines().size();
                    if (auto* window = qobject_cast<Views::ScriptWindow*>(painted->window()))
                        window->close();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

void ShowDeployScriptOfTheLargePair(benchmark::State& state)
{
    const LargePair& large = Read();
    T::WorkspaceServices kit;
    kit.passwords.Set(large.Source.Server, T::SampleTdsServer::UserName, Password, false);
    kit.sql->Schemas = {{large.Source.Database, large.SourceSchema}, {large.Target.Database, large.TargetSchema}};
    QWidget owner;
    owner.resize(1280, 800);
    owner.show();
    Views::SchemaCompareWindows windows([&owner] { return &owner; });
    SchemaCompareServices services(kit.services.SqlServiceFactory, kit.account, kit.assistant, kit.settings, kit.store,
                                   kit.dialogs, windows, kit.passwords);
    ComparisonViewModel view(services, SavedComparison(large.Source, large.Target));
    Core::WaitFor(view.CompareCommand()->ExecuteAsync());
    if (!view.HasObjects.Get() || view.Error.Get()) {
        state.SkipWithError("the large pair did not compare");
        return;
    }
    CloseOncePainted closer;
    qApp->installEventFilter(&closer);
    for (auto _ : state) {
        closer.Lines = 0;
        Core::WaitFor(view.ShowScriptCommand()->ExecuteAsync());
        if (closer.Lines == 0 || view.Error.Get()) {
            state.SkipWithError("no script window was painted");
            break;
        }
    }
    qApp->removeEventFilter(&closer);
    state.counters["lines"] = double(closer.Lines);
}

} // namespace

BENCHMARK(ShowDeployScriptOfTheLargePair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    return RunBenchmarksInWidgetApplication(
        argc, argv, [] { Styles::TarnwickStyles::Apply(Styles::ThemeVariant::Light); });
}
