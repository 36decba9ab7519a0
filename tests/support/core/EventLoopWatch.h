#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

namespace Tarnwick::Testing {

// How long the calling thread's event loop went without turning while the watch lived:
// a timer meant to fire every few milliseconds records the longest time between two of
// its shots (the window freezes for as long as that).
class EventLoopWatch {
public:
    EventLoopWatch();
    EventLoopWatch(const EventLoopWatch&) = delete;
    EventLoopWatch& operator=(const EventLoopWatch&) = delete;

    std::chrono::milliseconds Longest() const;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace Tarnwick::Testing
