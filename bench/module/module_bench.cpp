// The per-access entry points of the loaded module, timed.
#include <benchmark/benchmark.h>

#include "bench/module/Setup.h"

namespace {

// Builds the machine on the first call and hands the same one to every later call, so the module
// is opened and the cartridge inserted once, outside the timed loops. Its state carries over
// between benchmarks: one that depends on the latches or the tick countdown must set them before
// its loop.
bench::Machine& TheMachine() {
    static bench::Machine machine;
    return machine;
}

// The mask must be one less than a power of two, so that the reads sweep the whole window in order
// and start again. The offset is added, not ORed, because base and mask may share a bit: with base
// 0x4000 and mask 0x7FFF, i = 0x4000 reads 0x8000, where an OR would give 0x4000 again.
void ReadLoop(benchmark::State& state, uint8_t romSelect, uint16_t base, uint16_t mask) {
    bench::Machine& machine = TheMachine();
    machine.Map(romSelect);
    const Module& m = machine.module();
    uint8_t byte = 0;
    uint16_t i = 0;
    for (auto _ : state) {
        m.ReadMem(machine.record(), uint16_t(base + (i++ & mask)), &byte);
        benchmark::DoNotOptimize(byte);
    }
}

void BM_ReadMemCartridge(benchmark::State& state) {
    ReadLoop(state, 0x85, 0xC000, 0x3FFF);
}
// Below the bank-select zone at the top of page 0.
void BM_ReadMemPage0(benchmark::State& state) {
    ReadLoop(state, 0x85, 0x0000, 0x1FFF);
}
void BM_ReadMemRam(benchmark::State& state) {
    ReadLoop(state, 0xE5, 0xC000, 0x3FFF);
}
void BM_ReadMemUnmapped(benchmark::State& state) {
    ReadLoop(state, 0x00, 0x4000, 0x7FFF);
}

void BM_WriteMemRam(benchmark::State& state) {
    bench::Machine& machine = TheMachine();
    machine.Map(0xE5);
    const Module& m = machine.module();
    uint16_t i = 0;
    for (auto _ : state) {
        bool taken = m.WriteMem(machine.record(), uint16_t(0xC000 | (i & 0x3FFF)), uint8_t(i));
        ++i;
        benchmark::DoNotOptimize(taken);
    }
}

void BM_EmulateNotTicking(benchmark::State& state) {
    bench::Machine& machine = TheMachine();
    machine.HoldTicks();
    uint32_t signals = 0;
    for (auto _ : state) {
        machine.module().Emulate(machine.record(), &signals);
        benchmark::DoNotOptimize(signals);
    }
}

void BM_Emulate(benchmark::State& state) {  // with a tick every 16th call
    bench::Machine& machine = TheMachine();
    // Undoes HoldTicks on the shared machine; without it no call here would tick once
    // BM_EmulateNotTicking had run.
    machine.module().Reset(machine.record());
    uint32_t signals = 0;
    for (auto _ : state) {
        machine.module().Emulate(machine.record(), &signals);
        benchmark::DoNotOptimize(signals);
    }
}

void BM_GetAudio(benchmark::State& state) {
    bench::Machine& machine = TheMachine();
    int16_t first = 0, second = 0;
    for (auto _ : state) {
        machine.module().GetAudio(machine.record(), &first, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}

BENCHMARK(BM_ReadMemCartridge);
BENCHMARK(BM_ReadMemPage0);
BENCHMARK(BM_ReadMemRam);
BENCHMARK(BM_ReadMemUnmapped);
BENCHMARK(BM_WriteMemRam);
BENCHMARK(BM_EmulateNotTicking);
BENCHMARK(BM_Emulate);
BENCHMARK(BM_GetAudio);

}  // namespace

BENCHMARK_MAIN();
