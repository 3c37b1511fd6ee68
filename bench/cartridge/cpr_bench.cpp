// LoadCPR of a 32 MB extended image (64 banks, 2048 page chunks) from the page
// cache, against reading the same file whole with fread. The loader's trace
// lines go to /dev/null (stdout is reopened there); the report goes to stderr.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cartridge/CPR.h"

namespace {

constexpr uint32_t kPages = 64 * 32;
constexpr size_t kChunk = 8 + 16384;
constexpr size_t kFileSize = 12 + kPages * kChunk;

std::string gPath;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool MakeImage(const std::string& path) {
    std::vector<uint8_t> bytes(kFileSize);
    bytes[0] = 'R', bytes[1] = 'I', bytes[2] = 'F', bytes[3] = 'F';
    Put32(bytes, 4, static_cast<uint32_t>(kFileSize - 8));
    bytes[8] = 'C', bytes[9] = 'X', bytes[10] = 'M', bytes[11] = 'E';
    uint32_t seed = 12345;
    for (uint32_t page = 0; page < kPages; ++page) {
        size_t at = 12 + page * kChunk;
        bytes[at] = 'C', bytes[at + 1] = 'X';
        bytes[at + 2] = static_cast<uint8_t>(page >> 8), bytes[at + 3] = static_cast<uint8_t>(page);
        Put32(bytes, at + 4, 16384);
        for (size_t i = 0; i < 16384; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[at + 8 + i] = static_cast<uint8_t>(seed >> 16);
        }
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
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
    if (!MakeImage(gPath)) {
        perror(gPath.c_str());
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
