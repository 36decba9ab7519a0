#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace Tarnwick::Testing {

// Every thread of the global pool held while the scope lives, as a planner busy with a
// large pair would hold them: work handed to the pool meanwhile waits, and runs once the
// scope ends.
class ScopedHeldPool {
public:
    ScopedHeldPool()
    {
        for (int i = 0; i < threads_; ++i)
            QThreadPool::globalInstance()->start([gate = gate_] { gate->acquire(); });
    }
    ~ScopedHeldPool() { gate_->release(threads_); }
    ScopedHeldPool(const ScopedHeldPool&) = delete;
    ScopedHeldPool& operator=(const ScopedHeldPool&) = delete;

private:
    const int threads_ = QThreadPool::globalInstance()->maxThreadCount();
    const std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
};

} // namespace Tarnwick::Testing
