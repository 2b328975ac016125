// What one captured run of a small program costs this process: every thread of ours, not the child's own time.
#include "core/Spawn.h"

#include <benchmark/benchmark.h>

static void BM_RunCaptured(benchmark::State &state)
{
    for (auto _ : state) {
        auto process = DisclaimedProcess::create(Spawn::Command { QStringLiteral("/bin/true"), {} });
        benchmark::DoNotOptimize(Spawn::runCaptured(process, 5.0).status);
    }
}
BENCHMARK(BM_RunCaptured)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
