// The application as it starts for a user, with a watch on its UI thread: a 10 ms timer
// whose late ticks show how long the thread was busy. A test tool for real-use runs; the
// application itself has no such timer.
//
//   TARNWICK_UI_GAPS=FILE tarnwick_ui_gaps [Qt arguments]
//
// Every gap between two ticks longer than TARNWICK_UI_GAPS_OVER milliseconds (20 unless
// set) is appended to FILE as "<ms since the epoch when the gap ended> <gap in ms>
// <CLOCK_MONOTONIC ms when it ended>", so a script can match the gaps to what it was doing
// at the time, and to a profiler's samples.
#include "app/Program.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

void WatchTheUiThread()
{
    const QByteArray path = qgetenv("TARNWICK_UI_GAPS");
    if (path.isEmpty())
        return;
    std::FILE* log = std::fopen(path.constData(), "a");
    if (!log) {
        std::fprintf(stderr, "cannot write %s\n", path.constData());
        return;
    }
    bool set = false;
    const int over = qEnvironmentVariableIntValue("TARNWICK_UI_GAPS_OVER", &set);
    const qint64 threshold = set ? over : 20;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(10);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const qint64 gap = clock->restart();
        if (gap > threshold) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(log, "%lld %lld %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                         static_cast<long long>(gap), static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
            std::fflush(log);
        }
    });
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [=] {
        delete clock;
        std::fclose(log);
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchTheUiThread)

int main(int argc, char** argv)
{
    return Tarnwick::SchemaCompare::Desktop::Views::Program::Main(argc, argv);
}
