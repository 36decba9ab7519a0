// The view-model kit: observable properties, commands and their failures.
#include "core/Async.h"
#include "core/Exception.h"
#include "core/Text.h"
#include "desktop/ViewModels/Command.h"
#include "desktop/ViewModels/ViewModelBase.h"
#include "support/widgets/WidgetTestKit.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace Tarnwick::Desktop::ViewModels {
namespace {

using Core::OptionalText;

class SampleViewModel : public ViewModelBase {
public:
    Observable<QString> Name{this, "Name"};
    Observable<OptionalText> Error{this, "Error"};
    Observable<int> Index{this, "Index", -1};
    Observable<bool> Flag{this, "Flag", false};
    Computed<int> NameLength{this, "NameLength", [this] { return int(Name.Get().size()); }};
};

// Records every notification as "changing:Name=<value at that moment>" / "changed:...".
struct Recorder {
    explicit Recorder(SampleViewModel& vm)
    {
        QObject::connect(&vm, &ViewModelBase::PropertyChanging, &vm,
            [this, &vm](const QString& name) { events << "changing:" + name + "=" + vm.Name.Get(); });
        QObject::connect(&vm, &ViewModelBase::PropertyChanged, &vm,
            [this, &vm](const QString& name) { events << "changed:" + name + "=" + vm.Name.Get(); });
    }
    QStringList events;
};

TEST(ObservableProperty, NotifiesChangingThenStoresThenChangedOnlyOnARealChange)
{
    SampleViewModel vm;
    Recorder recorder(vm);

    EXPECT_TRUE(vm.Name.Set(QStringLiteral("abc")));
    EXPECT_FALSE(vm.Name.Set(QStringLiteral("abc")));
    // Texts compare ordinally: a change of case is a change.
    EXPECT_TRUE(vm.Name.Set(QStringLiteral("ABC")));

    EXPECT_EQ(recorder.events, (QStringList{"changing:Name=", "changed:Name=abc", "changing:Name=abc", "changed:Name=ABC"}));
}

TEST(ObservableProperty, ComparesEachKindOfValue)
{
    SampleViewModel vm;
    Recorder recorder(vm);

    // An absent text and an empty text are different values.
    EXPECT_TRUE(vm.Error.Set(QString()));
    EXPECT_FALSE(vm.Error.Set(QStringLiteral("")));
    EXPECT_TRUE(vm.Error.Set(std::nullopt));
    EXPECT_FALSE(vm.Error.Set(std::nullopt));
    EXPECT_FALSE(vm.Index.Set(-1));
    EXPECT_TRUE(vm.Index.Set(2));
    EXPECT_FALSE(vm.Flag.Set(false));
    EXPECT_TRUE(vm.Flag.Set(true));

    EXPECT_EQ(recorder.events.size(), 8);
}

TEST(ObservableProperty, OnChangedFollowsOnlyItsOwnPropertyAndStopsWithItsContext)
{
    SampleViewModel vm;
    int calls = 0;
    {
        QObject context;
        vm.Flag.OnChanged(&context, [&calls] { ++calls; });
        vm.Name.Set(QStringLiteral("x"));
        vm.Flag.Set(true);
        EXPECT_EQ(calls, 1);
    }
    vm.Flag.Set(false);
    EXPECT_EQ(calls, 1);
}

TEST(ComputedProperty, RaiseAnnouncesTheChangeAndGetComputesAfresh)
{
    SampleViewModel vm;
    QObject context;
    QList<int> seen;
    vm.NameLength.OnChanged(&context, [&] { seen << vm.NameLength.Get(); });
    vm.Name.Set(QStringLiteral("four"));
    EXPECT_TRUE(seen.isEmpty());
    vm.NameLength.Raise();
    EXPECT_EQ(seen, QList<int>{4});
}

// Installs a failure handler for one test and restores the previous one.
class FailureCatcher {
public:
    FailureCatcher()
        : previous_(CommandFailures::SetHandler([this](std::exception_ptr failure) {
            messages << Core::DescribeException(failure).Message;
        }))
    {
    }
    ~FailureCatcher() { CommandFailures::SetHandler(previous_); }
    QStringList messages;

private:
    CommandFailures::Handler previous_;
};

TEST(SyncCommand, RunsOnlyWhenAllowedAndReportsFailuresInsteadOfThrowing)
{
    FailureCatcher failures;
    bool allowed = false;
    int runs = 0;
    Command command([&] {
        ++runs;
        throw Core::InvalidOperationException(QStringLiteral("Broken."));
    }, [&] { return allowed; });

    command.Execute();
    EXPECT_EQ(runs, 0);
    allowed = true;
    EXPECT_NO_THROW(command.Execute());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(failures.messages, QStringList{"Broken."});
}

// Work that waits until the test lets it go (or its token is cancelled).
struct Gate {
    bool open = false;
    int starts = 0;
    bool ended = false;
    QCoro::Task<> Run(Core::CancellationToken token, bool fail)
    {
        ++starts;
        while (!open) {
            if (token.stop_requested()) {
                ended = true;
                throw Core::OperationCanceled();
            }
            QTimer timer;
            timer.start(1);
            co_await timer;
        }
        ended = true;
        if (fail)
            throw Core::IOException(QStringLiteral("Disk gone."));
    }
};

TEST(AsyncCommandRun, CannotStartAgainWhileRunningAndReportsAFailure)
{
    FailureCatcher failures;
    Gate gate;
    AsyncCommand command([&gate](Core::CancellationToken token) { return gate.Run(token, true); });
    QList<bool> running;
    QObject::connect(&command, &AsyncCommand::IsRunningChanged, [&](bool on) { running << on; });

    command.Execute();
    EXPECT_TRUE(command.IsRunning());
    EXPECT_FALSE(command.CanExecute());
    command.Execute();
    EXPECT_EQ(gate.starts, 1);

    gate.open = true;
    ASSERT_TRUE(Testing::WaitUntil([&] { return !command.IsRunning(); }));
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_EQ(failures.messages, QStringList{"Disk gone."});
    EXPECT_TRUE(command.CanExecute());
}

TEST(AsyncCommandRun, TheCancelCompanionEndsTheRunQuietly)
{
    FailureCatcher failures;
    Gate gate;
    AsyncCommand command([&gate](Core::CancellationToken token) { return gate.Run(token, false); });
    CommandBase* cancel = command.CancelCommand();
    EXPECT_FALSE(cancel->CanExecute());

    auto run = Testing::Start(command.ExecuteAsync());
    EXPECT_TRUE(cancel->CanExecute());
    cancel->Execute();
    run.Result();

    EXPECT_FALSE(command.IsRunning());
    EXPECT_FALSE(cancel->CanExecute());
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST(AsyncCommandRun, RespectsTheCanRunRule)
{
    bool allowed = false;
    int runs = 0;
    AsyncCommand command([&runs]() -> QCoro::Task<> {
        ++runs;
        co_return;
    }, [&allowed] { return allowed; });
    Core::WaitFor(command.ExecuteAsync());
    EXPECT_EQ(runs, 0);
    allowed = true;
    Core::WaitFor(command.ExecuteAsync());
    EXPECT_EQ(runs, 1);
}

TEST(AsyncCommandRun, ARunOutlivesItsCommand)
{
    FailureCatcher failures;
    Gate gate;
    auto* command = new AsyncCommand([&gate](Core::CancellationToken token) { return gate.Run(token, false); });
    command->Execute();
    delete command;
    // The destroyed command stopped the token; the run ends without touching it.
    ASSERT_TRUE(Testing::WaitUntil([&] { return gate.ended; }));
    Testing::PumpEvents();
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST(TestKit, WaitForFutureGivesTheResultOrTheFailure)
{
    EXPECT_EQ(Testing::WaitForFuture(QtConcurrent::run([] { return 42; })), 42);
    EXPECT_THROW(Testing::WaitForFuture(QtConcurrent::run([] { throw Core::IOException(QStringLiteral("Gone.")); })),
        Core::IOException);
}

} // namespace
} // namespace Tarnwick::Desktop::ViewModels
