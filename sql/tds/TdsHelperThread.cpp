#include "sql/tds/TdsHelperThread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace Tarnwick::Sql::Tds {

namespace {

// The count of running helpers. Made once and never destroyed: a helper still running
// while the process ends must not find it gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;

    static Registry& Shared()
    {
        static Registry* registry = new Registry();
        return *registry;
    }
    void Enter()
    {
        std::lock_guard lock(mutex);
        ++running;
    }
    void Leave()
    {
        {
            std::lock_guard lock(mutex);
            --running;
        }
        changed.notify_all();
    }
};

// What the caller and the helper share; whichever lets go last frees it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
};

} // namespace

void RunWithinLimits(std::function<void()> work, const IoLimits& limits)
{
    auto outcome = std::make_shared<Outcome>();
    Registry& registry = Registry::Shared();
    registry.Enter();
    try {
        std::thread([shared = outcome, work = std::move(work)]() mutable {
            auto mine = std::move(shared);
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // The work's captures go before the caller hears of the end, so that nothing
            // the work held outlives it on this thread once the caller moves on.
            work = nullptr;
            {
                std::lock_guard lock(mine->mutex);
                mine->failure = std::move(failure);
                mine->finished = true;
            }
            mine->done.notify_all();
            mine.reset();
            Registry::Shared().Leave();
        }).detach();
    } catch (...) {
        registry.Leave();
        throw;
    }

    std::unique_lock lock(outcome->mutex);
    for (;;) {
        if (outcome->finished) {
            if (outcome->failure)
                std::rethrow_exception(outcome->failure);
            return;
        }
        if (limits.Stop && limits.Stop->stop_requested())
            throw TransportInterrupted{TransportInterrupted::Reason::Canceled};
        const auto now = TdsClock::now();
        if (now >= limits.Deadline)
            throw TransportInterrupted{TransportInterrupted::Reason::Timeout};
        // Short slices keep a cancel prompt without a second wake-up channel.
        const auto slice = std::min<TdsClock::duration>(limits.Deadline - now, std::chrono::milliseconds(20));
        outcome->done.wait_for(lock, slice);
    }
}

bool WaitForHelpers(std::chrono::milliseconds timeout)
{
    Registry& registry = Registry::Shared();
    std::unique_lock lock(registry.mutex);
    return registry.changed.wait_for(lock, timeout, [&registry] { return registry.running == 0; });
}

} // namespace Tarnwick::Sql::Tds
