#include "core/ParallelFor.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace Tarnwick::Core {

namespace {

// What the caller and its helpers share. Helpers hold it by shared pointer: one that
// the pool starts late may outlive the call, and then finds the work closed.
struct Slices {
    qsizetype Count = 0;
    qsizetype Grain = 1;
    CancellationToken Token;
    const std::function<void(qsizetype, qsizetype)>* Work = nullptr;

    std::atomic<qsizetype> Next{0};
    std::atomic<bool> Stopped{false};

    std::mutex Mutex;
    std::condition_variable Idle;
    bool Closed = false; // the caller has stopped waiting for helpers to join
    int Active = 0; // helpers inside Run
    std::exception_ptr Failure;

    void Run()
    {
        while (!Stopped.load(std::memory_order_relaxed)) {
            if (Token.stop_requested()) {
                Stopped = true;
                break;
            }
            const qsizetype begin = Next.fetch_add(Grain, std::memory_order_relaxed);
            if (begin >= Count)
                break;
            try {
                (*Work)(begin, std::min(Count, begin + Grain));
            } catch (...) {
                const std::lock_guard lock(Mutex);
                if (!Failure)
                    Failure = std::current_exception();
                Stopped = true;
            }
        }
    }

    void RunAsHelper()
    {
        {
            const std::lock_guard lock(Mutex);
            if (Closed)
                return;
            ++Active;
        }
        Run();
        const std::lock_guard lock(Mutex);
        if (--Active == 0)
            Idle.notify_all();
    }
};

} // namespace

void ParallelFor(qsizetype count, qsizetype grain, int threads, const CancellationToken& token,
                 const std::function<void(qsizetype begin, qsizetype end)>& work)
{
    ThrowIfCancellationRequested(token);
    if (count <= 0)
        return;
    grain = std::max<qsizetype>(grain, 1);
    QThreadPool* pool = QThreadPool::globalInstance();
    if (threads <= 0)
        threads = std::max(pool->maxThreadCount(), 1);
    const qsizetype slices = (count + grain - 1) / grain;
    const int helpers = int(std::min<qsizetype>(threads - 1, slices - 1));

    const auto shared = std::make_shared<Slices>();
    shared->Count = count;
    shared->Grain = grain;
    shared->Token = token;
    shared->Work = &work;
    for (int i = 0; i < helpers; ++i)
        pool->start([shared] { shared->RunAsHelper(); });
    shared->Run();

    std::unique_lock lock(shared->Mutex);
    shared->Closed = true;
    shared->Idle.wait(lock, [&] { return shared->Active == 0; });
    if (shared->Failure)
        std::rethrow_exception(shared->Failure);
    lock.unlock();
    ThrowIfCancellationRequested(token);
}

} // namespace Tarnwick::Core
