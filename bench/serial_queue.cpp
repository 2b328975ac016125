/*
 * Times synchronous calls on a serial queue; the counter is kept alive so the work is not
 * optimized away.
 */
#include "core/SerialQueue.h"

#include <benchmark/benchmark.h>

static void BM_SerialQueueSync(benchmark::State &state)
{
    SerialQueue queue(QStringLiteral("bench.sync"));
    int n = 0;
    for (auto _ : state)
        queue.sync([&] { ++n; });
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SerialQueueSync);

BENCHMARK_MAIN();
