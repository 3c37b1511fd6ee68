// Time per call of YMTick (in a reset state and in a tune) and of YMAccess.
#include <benchmark/benchmark.h>

#include "YMWorkload.h"
#include "sound/YMZ294.h"

namespace {

void BM_YMTickReset(benchmark::State& state) {
    YMData ym{};
    YMInit(&ym);
    for (auto _ : state) {
        YMTick(&ym);
        // Marks the levels as used, so the compiler cannot drop ticks whose result nothing else
        // reads.
        benchmark::DoNotOptimize(ym.level);
    }
}
BENCHMARK(BM_YMTickReset);

void BM_YMTickMix(benchmark::State& state) {
    YMData ym{};
    YMInit(&ym);
    // Runs ahead of the timed loop, so its 28 YMAccess calls stay out of the tick time.
    ymbench::SetUpMix(&ym);
    for (auto _ : state) {
        YMTick(&ym);
        benchmark::DoNotOptimize(ym.level);
    }
}
BENCHMARK(BM_YMTickMix);

void BM_YMAccess(benchmark::State& state) {
    YMData ym{};
    YMInit(&ym);
    size_t i = 0;
    for (auto _ : state) {
        const ymbench::Cycle& cycle = ymbench::kPlayerFrame[i];
        // A copy, because YMAccess takes a pointer to a mutable byte and the table is constexpr.
        uint8_t byte = cycle.byte;
        YMAccess(&ym, &byte, cycle.mode);
        benchmark::DoNotOptimize(byte);
        // Wraps from entry 31 to 0, so the reported time averages over the frame's select, write,
        // read and idle cycles.
        if (++i == ymbench::kPlayerFrameCycles) i = 0;
    }
}
BENCHMARK(BM_YMAccess);

}  // namespace

BENCHMARK_MAIN();
