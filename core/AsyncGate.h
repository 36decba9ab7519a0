#pragma once

#include "core/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <coroutine>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Core {

// A one-slot asynchronous semaphore: one holder at a time, waiters queue in the order
// they came and wait without blocking their thread. A waiter is resumed on the thread
// that started waiting (through that thread's event loop); a waiter whose token asks
// for a stop leaves the queue and gets OperationCanceled. Any thread may wait and
// release.
class AsyncGate {
public:
    AsyncGate() = default;
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;

    // Takes the slot, waiting for it when it is held.
    QCoro::Task<> WaitAsync(CancellationToken token = {});
    // Gives the slot to the next waiter, or frees it.
    void Release();
    // Takes the slot only when it is free now.
    bool TryTake();

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QObject* context = nullptr; // lives until the waiter is resumed
        bool canceled = false;
    };
    class Awaiter;

    void Resume(const std::shared_ptr<Waiter>& waiter);
    void Cancel(const std::shared_ptr<Waiter>& waiter);

    std::mutex mutex_;
    bool held_ = false;
    std::list<std::shared_ptr<Waiter>> queue_;
};

// Holds the slot of a gate until it goes out of scope, also when a failure passes.
class AsyncGateHold {
public:
    explicit AsyncGateHold(AsyncGate& gate)
        : gate_(&gate)
    {
    }
    AsyncGateHold(const AsyncGateHold&) = delete;
    AsyncGateHold& operator=(const AsyncGateHold&) = delete;
    ~AsyncGateHold()
    {
        if (gate_)
            gate_->Release();
    }

private:
    AsyncGate* gate_;
};

} // namespace Tarnwick::Core
