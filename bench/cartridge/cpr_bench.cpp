// LoadCPR of a 32 MB extended image (64 banks, 2048 page chunks) from the page
// cache, against reading the same file whole with fread. The loader's trace
// lines go to /dev/null (stdout is reopened there); the report goes to stderr.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cartridge/CPR.h"
#include "tests/support/Riff.h"

namespace {

constexpr uint32_t kPages = 64 * 32;
constexpr size_t kFileSize = 12 + kPages * (8 + riff::kPageSize);

std::string gPath;

// Pages of pseudo-random bytes, so that nothing compresses or repeats. One
// page at a time into one buffer of the file's size, freed before the
// benchmarks run: what they allocate is as fresh as in a program of its own.
void WriteImage(const std::string& path) {
    riff::Bytes image = riff::Riff("CXME", {});
    image.reserve(kFileSize);
    riff::Bytes data(riff::kPageSize);
    uint32_t seed = 12345;
    for (uint32_t page = 0; page < kPages; ++page) {
        for (uint8_t& byte : data) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        riff::Append(&image, riff::Cx(page, data));
    }
    riff::WriteFile(path, image);
}

void BM_LoadCPR(benchmark::State& state) {
    for (auto _ : state) {
        CartridgeImageData* cartridge = LoadCPR(gPath.c_str());
        if (!cartridge) {
            state.SkipWithError("LoadCPR refused the image");
            break;
        }
        benchmark::DoNotOptimize(cartridge->pages[0][0]);
        FreeCPR(cartridge);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_LoadCPR)->Unit(benchmark::kMillisecond);

// What a program that only wants the bytes does: a fresh buffer, one fread.
void BM_FreadWhole(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = fopen(gPath.c_str(), "rb");
        uint8_t* buffer = static_cast<uint8_t*>(malloc(kFileSize));
        if (!file || !buffer || fread(buffer, 1, kFileSize, file) != kFileSize) {
            state.SkipWithError("fread of the image failed");
        }
        benchmark::DoNotOptimize(buffer[kFileSize - 1]);
        free(buffer);
        if (file) fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FreadWhole)->Unit(benchmark::kMillisecond);

// The stricter yardstick: the buffer is made and touched once, so only the
// copy out of the page cache is timed.
void BM_FreadWholeWarmBuffer(benchmark::State& state) {
    std::vector<uint8_t> buffer(kFileSize);
    for (auto _ : state) {
        FILE* file = fopen(gPath.c_str(), "rb");
        if (!file || fread(buffer.data(), 1, kFileSize, file) != kFileSize) {
            state.SkipWithError("fread of the image failed");
        }
        benchmark::DoNotOptimize(buffer[kFileSize - 1]);
        if (file) fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_FreadWholeWarmBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/cpr_bench.XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        return 1;
    }
    gPath = std::string(folder) + "/64-banks.xpr";
    try {
        WriteImage(gPath);
    } catch (const std::exception& error) {
        fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!freopen("/dev/null", "w", stdout)) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    unlink(gPath.c_str());
    rmdir(folder);
    return 0;
}
