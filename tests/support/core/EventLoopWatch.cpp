#include "support/core/EventLoopWatch.h"

namespace Tarnwick::Testing {

EventLoopWatch::EventLoopWatch()
{
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    });
    timer_.start(5);
}

std::chrono::milliseconds EventLoopWatch::Longest() const
{
    // A pause still going on counts too.
    return std::chrono::milliseconds(std::max(longest_, clock_.elapsed() - last_));
}

} // namespace Tarnwick::Testing
