#include "core/Async.h"
#include "core/AsyncGate.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace Tarnwick::Core;

namespace {

// Waits for the gate, notes its name, and holds the gate until released by the test.
QCoro::Task<> Enter(AsyncGate& gate, QStringList& order, QString name, CancellationToken token = {})
{
    try {
        co_await gate.WaitAsync(token);
        order << name;
    } catch (const OperationCanceled&) {
        order << name + QStringLiteral(" canceled");
    }
}

void Drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(AsyncGate, HandsTheSlotToWaitersInTheOrderTheyCame)
{
    AsyncGate gate;
    QStringList order;
    ASSERT_TRUE(gate.TryTake());
    auto first = Enter(gate, order, QStringLiteral("first"));
    auto second = Enter(gate, order, QStringLiteral("second"));
    Drain();
    EXPECT_TRUE(order.isEmpty());

    gate.Release();
    Drain();
    EXPECT_EQ(order, QStringList{QStringLiteral("first")});
    // The slot went to the waiter, not back to the gate.
    EXPECT_FALSE(gate.TryTake());

    gate.Release();
    Drain();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    gate.Release();
    EXPECT_TRUE(gate.TryTake());
}

TEST(AsyncGate, CanceledWaiterLeavesTheQueueWithoutTheSlot)
{
    AsyncGate gate;
    QStringList order;
    ASSERT_TRUE(gate.TryTake());
    CancellationTokenSource stop;
    auto canceled = Enter(gate, order, QStringLiteral("waiter"), stop.get_token());
    auto next = Enter(gate, order, QStringLiteral("next"));
    stop.request_stop();
    Drain();
    EXPECT_EQ(order, QStringList{QStringLiteral("waiter canceled")});

    gate.Release();
    Drain();
    EXPECT_EQ(order, (QStringList{QStringLiteral("waiter canceled"), QStringLiteral("next")}));

    // A token stopped before waiting never takes the slot, even a free one.
    gate.Release();
    EXPECT_THROW(WaitFor(gate.WaitAsync(stop.get_token())), OperationCanceled);
    EXPECT_TRUE(gate.TryTake());
}

TEST(AsyncGate, WorkerThreadWaitsWithoutBlockingTheHolder)
{
    AsyncGate gate;
    ASSERT_TRUE(gate.TryTake());
    std::atomic<bool> entered = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        WaitFor(gate.WaitAsync());
        entered = true;
        gate.Release();
    }));
    worker->start();
    QThread::msleep(50);
    EXPECT_FALSE(entered.load());
    gate.Release();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(gate.TryTake());
}
