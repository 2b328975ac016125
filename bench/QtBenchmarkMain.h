#pragma once

#include <benchmark/benchmark.h>

// Runs the registered benchmarks inside a Qt application of type App (QCoreApplication, or QApplication where
// widgets are measured).
template <typename App> int runQtBenchmarks(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
