#include "core/AsyncGate.h"

#include <QCoreApplication>
#include <algorithm>
#include <stop_token>

namespace Tarnwick::Core {

class AsyncGate::Awaiter {
public:
    Awaiter(AsyncGate& gate, CancellationToken token)
        : gate_(gate)
        , token_(std::move(token))
    {
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::unique_lock lock(gate_.mutex_);
        if (token_.stop_requested()) {
            canceledAtOnce_ = true;
            return false;
        }
        if (!gate_.held_) {
            gate_.held_ = true;
            return false;
        }
        // The context object lives in the waiting thread, so that the resumption is
        // posted to that thread's event loop.
        context_ = std::make_unique<QObject>();
        waiter_ = std::make_shared<Waiter>();
        waiter_->handle = handle;
        waiter_->context = context_.get();
        gate_.queue_.push_back(waiter_);
        lock.unlock();
        if (token_.stop_possible())
            stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(token_, [this] { gate_.Cancel(waiter_); });
        return true;
    }

    void await_resume()
    {
        stop_.reset();
        if (canceledAtOnce_ || (waiter_ && waiter_->canceled))
            throw OperationCanceled();
    }

private:
    AsyncGate& gate_;
    CancellationToken token_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<Waiter> waiter_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> stop_;
    bool canceledAtOnce_ = false;
};

QCoro::Task<> AsyncGate::WaitAsync(CancellationToken token)
{
    co_await Awaiter(*this, std::move(token));
}

bool AsyncGate::TryTake()
{
    std::lock_guard lock(mutex_);
    if (held_)
        return false;
    held_ = true;
    return true;
}

void AsyncGate::Release()
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            held_ = false;
            return;
        }
        // The slot passes straight to the next waiter: nobody can slip in between.
        next = queue_.front();
        queue_.pop_front();
    }
    Resume(next);
}

void AsyncGate::Cancel(const std::shared_ptr<Waiter>& waiter)
{
    {
        std::lock_guard lock(mutex_);
        auto found = std::find(queue_.begin(), queue_.end(), waiter);
        if (found == queue_.end())
            return; // already given the slot
        queue_.erase(found);
        waiter->canceled = true;
    }
    Resume(waiter);
}

void AsyncGate::Resume(const std::shared_ptr<Waiter>& waiter)
{
    QMetaObject::invokeMethod(
        waiter->context, [handle = waiter->handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace Tarnwick::Core
