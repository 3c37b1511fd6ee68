// Arbitrary bytes as a cartridge file: LoadCPR and the load that reports,
// then every page of every bank through ReadCPR with bank switches, flash
// sequences and stray writes through WriteCPR (Exercise.h), then FreeCPR.
// The sanitizers report any stray access or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cartridge/CPR.h"
#include "fuzz/Exercise.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader traces every chunk; at fuzzing speed that is only noise.
    if (!freopen("/dev/null", "w", stdout)) abort();
    const char* folder = getenv("TMPDIR");
    gPath = std::string(folder ? folder : "/tmp") + "/fuzz_cpr." + std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(gPath.c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    CartridgeImageData* cartridge = LoadCPR(gPath.c_str());
    fuzz::CheckReport(gPath.c_str(), cartridge);
    unlink(gPath.c_str());
    if (!cartridge) return 0;
    fuzz::Exercise(cartridge, data, size);
    FreeCPR(cartridge);
    return 0;
}
