// What the audio output costs for one emulated second of samples, written
// to /dev/null as a WAV file: band-limited (250,000 ticks through the
// resampler and the high-pass) and raw (44,100 point samples). A square wave
// of period 284 at a third of full level, on both outputs as the module
// gives it, stands for the music; band-limited, also with a second output of
// its own (period 97), which takes the second converter.
#include <benchmark/benchmark.h>

#include <string>

#include "host/machine/Audio.h"

namespace {

void EmulatedSecond(benchmark::State& state, bool raw, bool apart = false) {
    machine::AudioOptions options;
    options.raw = raw;
    options.wav = "/dev/null";
    machine::AudioOutput audio;
    std::string error;
    if (!audio.Open(options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t tstates = 0;
    for (auto _ : state) {
        uint64_t end = tstates + machine::kClockHz;
        while (tstates < end) {
            tstates += audio.NextInterval();
            int16_t level = (tstates / (16 * 284)) % 2 ? 10922 : 0;
            int16_t second = !apart ? level : (tstates / (16 * 97)) % 2 ? 10922 : 0;
            audio.Take(level, second);
        }
    }
    audio.Finish(&error);
}

void BM_AudioBandLimitedSecond(benchmark::State& state) {
    EmulatedSecond(state, false);
}
BENCHMARK(BM_AudioBandLimitedSecond)->Unit(benchmark::kMillisecond);

void BM_AudioBandLimitedSecondOutputsApart(benchmark::State& state) {
    EmulatedSecond(state, false, true);
}
BENCHMARK(BM_AudioBandLimitedSecondOutputsApart)->Unit(benchmark::kMillisecond);

void BM_AudioRawSecond(benchmark::State& state) {
    EmulatedSecond(state, true);
}
BENCHMARK(BM_AudioRawSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
