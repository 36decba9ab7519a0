#pragma once

#include "core/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace Tarnwick::Desktop::ViewModels {

// Where a command's failure goes. A failure must never be thrown into the event loop
// (Qt cannot carry an exception through it), so every command catches what its work
// throws and hands it here. The crash handler installs the real handler at start-up;
// until then failures are written to Qt's warning output.
namespace CommandFailures {
using Handler = std::function<void(std::exception_ptr)>;
// Installs the handler and returns the one it replaces (an empty handler restores
// the default).
Handler SetHandler(Handler handler);
// Hands the failure to the handler; never throws. UI thread only.
void Report(std::exception_ptr failure) noexcept;
} // namespace CommandFailures

// What a button or menu item runs: can it run now, run it, and a signal when the
// first answer may have changed. Bind::Command keeps a widget's enabled state in line.
class CommandBase : public QObject {
    Q_OBJECT

public:
    explicit CommandBase(QObject* parent = nullptr);
    ~CommandBase() override;

    virtual bool CanExecute() const = 0;
    // Runs when CanExecute holds; otherwise does nothing. Never throws.
    virtual void Execute() = 0;

    // Tells the views to ask CanExecute again (after the state behind it changed).
    void RaiseCanExecuteChanged();

Q_SIGNALS:
    void CanExecuteChanged();
};

// A synchronous command. Without a can-run rule it can always run. A failure of the
// work goes to CommandFailures.
class Command final : public CommandBase {
    Q_OBJECT

public:
    explicit Command(std::function<void()> run, std::function<bool()> canRun = {}, QObject* parent = nullptr);
    ~Command() override;

    bool CanExecute() const override;
    void Execute() override;

private:
    std::function<void()> run_;
    std::function<bool()> canRun_;
};

// A command whose work is a coroutine. While the work runs the command cannot start
// again (CanExecute is false, IsRunning true). Each run gets a fresh cancellation
// token, which the cancel companion (CancelCommand) or Cancel() stops. A run that ends
// in OperationCanceled ends quietly; any other failure goes to CommandFailures.
//
// The work is copied for each run, so a lambda's captures live as long as the run
// even when the command goes away; a view model's work must still check a QPointer to
// itself after every co_await.
class AsyncCommand final : public CommandBase {
    Q_OBJECT

public:
    using Work = std::function<QCoro::Task<>(Core::CancellationToken)>;
    using PlainWork = std::function<QCoro::Task<>()>;

    explicit AsyncCommand(Work run, std::function<bool()> canRun = {}, QObject* parent = nullptr);
    explicit AsyncCommand(PlainWork run, std::function<bool()> canRun = {}, QObject* parent = nullptr);
    ~AsyncCommand() override;

    bool IsRunning() const noexcept { return running_; }
    bool CanExecute() const override;
    // Starts the work and returns at its first suspension.
    void Execute() override;
    // Starts the work (when CanExecute holds) and completes when it ends. Never throws
    // the work's failure: that went to CommandFailures.
    QCoro::Task<> ExecuteAsync();

    // Stops the running work's token; nothing when nothing runs.
    void Cancel();
    // The cancel companion: can run while the work runs, and cancels it. Made on first
    // use, owned by this command.
    CommandBase* CancelCommand();

Q_SIGNALS:
    void IsRunningChanged(bool running);

private:
    QCoro::Task<> RunAsync();
    void SetRunning(bool running);

    Work run_;
    std::function<bool()> canRun_;
    bool running_ = false;
    std::shared_ptr<Core::CancellationTokenSource> cancel_;
    Command* cancelCommand_ = nullptr;
};

} // namespace Tarnwick::Desktop::ViewModels
