#include "desktop/ViewModels/Command.h"

#include "core/Exception.h"

#include <QtGlobal>

namespace Tarnwick::Desktop::ViewModels {

namespace CommandFailures {
namespace {
Handler& Current()
{
    static Handler handler;
    return handler;
}

void WriteWarning(const std::exception_ptr& failure)
{
    const Core::ExceptionInfo info = Core::DescribeException(failure);
    qWarning("Unhandled command failure: %s: %s", qUtf8Printable(info.TypeName), qUtf8Printable(info.Message));
}
} // namespace

Handler SetHandler(Handler handler)
{
    Handler previous = std::move(Current());
    Current() = std::move(handler);
    return previous;
}

void Report(std::exception_ptr failure) noexcept
{
    if (!failure)
        return;
    try {
        // A copy, so a handler that replaces itself does not pull the rug from under
        // its own call.
        Handler handler = Current();
        if (handler)
            handler(failure);
        else
            WriteWarning(failure);
    } catch (...) {
        try {
            WriteWarning(std::current_exception());
        } catch (...) {
        }
    }
}
} // namespace CommandFailures

CommandBase::CommandBase(QObject* parent)
    : QObject(parent)
{
}

CommandBase::~CommandBase() = default;

void CommandBase::RaiseCanExecuteChanged()
{
    Q_EMIT CanExecuteChanged();
}

Command::Command(std::function<void()> run, std::function<bool()> canRun, QObject* parent)
    : CommandBase(parent)
    , run_(std::move(run))
    , canRun_(std::move(canRun))
{
}

Command::~Command() = default;

bool Command::CanExecute() const
{
    return !canRun_ || canRun_();
}

void Command::Execute()
{
    try {
        if (!CanExecute())
            return;
        // A copy: the work may delete this command (closing the window that owns it).
        auto run = run_;
        run();
    } catch (...) {
        CommandFailures::Report(std::current_exception());
    }
}

AsyncCommand::AsyncCommand(Work run, std::function<bool()> canRun, QObject* parent)
    : CommandBase(parent)
    , run_(std::move(run))
    , canRun_(std::move(canRun))
{
}

AsyncCommand::AsyncCommand(PlainWork run, std::function<bool()> canRun, QObject* parent)
    : AsyncCommand(Work([run = std::move(run)](Core::CancellationToken) { return run(); }), std::move(canRun), parent)
{
}

AsyncCommand::~AsyncCommand()
{
    // A run still going on holds its own token source; stop it, nobody will see it end.
    if (cancel_)
        cancel_->request_stop();
}

bool AsyncCommand::CanExecute() const
{
    if (running_)
        return false;
    try {
        return !canRun_ || canRun_();
    } catch (...) {
        CommandFailures::Report(std::current_exception());
        return false;
    }
}

void AsyncCommand::Execute()
{
    if (!CanExecute())
        return;
    // The task finishes on its own; QCoro frees the coroutine when it ends.
    RunAsync();
}

QCoro::Task<> AsyncCommand::ExecuteAsync()
{
    if (!CanExecute())
        co_return;
    co_await RunAsync();
}

QCoro::Task<> AsyncCommand::RunAsync()
{
    QPointer<AsyncCommand> self(this);
    auto source = std::make_shared<Core::CancellationTokenSource>();
    cancel_ = source;
    SetRunning(true);
    // The copy keeps the work's captures alive for the whole run.
    Work run = run_;
    std::exception_ptr failure;
    try {
        co_await run(source->get_token());
    } catch (const Core::OperationCanceled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (cancel_ == source)
            cancel_.reset();
        SetRunning(false);
    }
    if (failure)
        CommandFailures::Report(failure);
}

void AsyncCommand::Cancel()
{
    if (cancel_)
        cancel_->request_stop();
}

CommandBase* AsyncCommand::CancelCommand()
{
    if (!cancelCommand_)
        cancelCommand_ = new Command([this] { Cancel(); }, [this] { return running_; }, this);
    return cancelCommand_;
}

void AsyncCommand::SetRunning(bool running)
{
    if (running_ == running)
        return;
    running_ = running;
    Q_EMIT IsRunningChanged(running);
    RaiseCanExecuteChanged();
    if (cancelCommand_)
        cancelCommand_->RaiseCanExecuteChanged();
}

} // namespace Tarnwick::Desktop::ViewModels
