#include "core/ParallelFor.h"

#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

using namespace Tarnwick::Core;

namespace {

// Counts the slices that are running, so a test can see that none is left running
// once ParallelFor has returned.
struct Watch {
    std::atomic<int> Running{0};
    std::atomic<int> Slices{0};

    void Enter()
    {
        ++Running;
        ++Slices;
    }
    void Leave() { --Running; }
};

} // namespace

TEST(ParallelFor, RunsEveryIndexOnceInSlicesOfAtMostTheGrain)
{
    const struct {
        qsizetype Count;
        qsizetype Grain;
        int Threads;
    } cases[] = {
        {0, 4, 4}, {1, 8, 8}, {1000, 7, 1}, {1000, 7, 2}, {1000, 1, 8}, {5, 100, 8}, {64, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> visits(static_cast<size_t>(c.Count));
        std::atomic<bool> oversized{false};
        ParallelFor(c.Count, c.Grain, c.Threads, {}, [&](qsizetype begin, qsizetype end) {
            if (end - begin > std::max<qsizetype>(c.Grain, 1) || begin >= end)
                oversized = true;
            for (qsizetype i = begin; i < end; ++i)
                ++visits[size_t(i)];
        });
        EXPECT_FALSE(oversized) << c.Count << " items, grain " << c.Grain;
        for (qsizetype i = 0; i < c.Count; ++i)
            ASSERT_EQ(visits[size_t(i)], 1) << "index " << i << " of " << c.Count << " on " << c.Threads << " threads";
    }
}

TEST(ParallelFor, StopsHandingOutSlicesAfterAFailureOrAStop)
{
    for (const int threads : {1, 4}) {
        // A failing slice: its own failure comes back, and nothing runs any more.
        Watch failing;
        try {
            ParallelFor(10000, 1, threads, {}, [&](qsizetype begin, qsizetype) {
                failing.Enter();
                if (begin == 10) {
                    failing.Leave();
                    throw std::runtime_error("slice 10 failed");
                }
                failing.Leave();
            });
            ADD_FAILURE() << "no failure on " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "slice 10 failed");
        }
        EXPECT_EQ(failing.Running, 0);
        EXPECT_LT(failing.Slices, 10000);

        // A stop asked for from inside slice 10: OperationCanceled.
        std::stop_source source;
        Watch stopped;
        EXPECT_THROW(ParallelFor(10000, 1, threads, source.get_token(),
                                 [&](qsizetype begin, qsizetype) {
                                     stopped.Enter();
                                     if (begin == 10)
                                         source.request_stop();
                                     stopped.Leave();
                                 }),
                     OperationCanceled);
        EXPECT_EQ(stopped.Running, 0);
        if (threads == 1) {
            EXPECT_EQ(stopped.Slices, 11);
        } else {
            EXPECT_LT(stopped.Slices, 10000);
        }
    }

    std::stop_source done;
    done.request_stop();
    bool ran = false;
    EXPECT_THROW(ParallelFor(10, 1, 4, done.get_token(), [&](qsizetype, qsizetype) { ran = true; }), OperationCanceled);
    EXPECT_FALSE(ran);
}

TEST(ParallelFor, FinishesOnTheCallingThreadWhenThePoolIsBusy)
{
    // Every pool thread waits for a release that comes only after the call returned.
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int busy = pool->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(busy);

    std::vector<int> visits(100, 0);
    ParallelFor(100, 1, 8, {}, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            ++visits[size_t(i)];
    });
    release.release(busy);
    pool->waitForDone();
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), 100);
}
