#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// The main of a benchmark program whose code needs a Qt application object (event
// loops, network managers, threads with Qt objects).
inline int RunBenchmarksInQtApplication(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
