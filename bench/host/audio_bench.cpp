// What the audio output costs for one emulated second of samples, written
// to /dev/null as a WAV file: band-limited (250,000 ticks through the
// resampler and the high-pass) and raw (44,100 point samples). A square wave
// of period 284 on one channel at full level stands for the music.
#include <benchmark/benchmark.h>

#include <string>

#include "host/machine/Audio.h"

namespace {

void EmulatedSecond(benchmark::State& state, bool raw) {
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
            audio.Take(level, level);
        }
    }
    audio.Finish(&error);
}

void BM_AudioBandLimitedSecond(benchmark::State& state) {
    EmulatedSecond(state, false);
}
BENCHMARK(BM_AudioBandLimitedSecond)->Unit(benchmark::kMillisecond);

void BM_AudioRawSecond(benchmark::State& state) {
    EmulatedSecond(state, true);
}
BENCHMARK(BM_AudioRawSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
