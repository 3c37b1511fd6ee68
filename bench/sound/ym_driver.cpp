// Calls YMTick exactly N times and YMAccess exactly N times, for
// bench/instructions.sh:
//
//   ym_driver N mix|reset
//
// "mix" first programs the generator through YMAccess; those calls count
// towards the N, the player-frame traffic after the ticks makes up the rest.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "YMWorkload.h"
#include "sound/YMZ294.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "mix") != 0 && std::strcmp(argv[2], "reset") != 0)) {
        std::fprintf(stderr, "usage: %s N mix|reset\n", argv[0]);
        return 2;
    }
    const size_t calls = std::strtoul(argv[1], nullptr, 10);
    if (calls < ymbench::kMixSetupCycles) {
        std::fprintf(stderr, "N must be at least %zu\n", ymbench::kMixSetupCycles);
        return 2;
    }
    YMData ym{};
    YMInit(&ym);
    size_t accesses = 0;
    if (std::strcmp(argv[2], "mix") == 0) accesses += ymbench::SetUpMix(&ym);

    unsigned sum = 0;
    for (size_t i = 0; i < calls; ++i) {
        YMTick(&ym);
        sum += ym.level[0] + ym.level[1] + ym.level[2];
    }
    for (size_t i = 0; accesses < calls; ++accesses) {
        const ymbench::Cycle& cycle = ymbench::kPlayerFrame[i];
        uint8_t byte = cycle.byte;
        YMAccess(&ym, &byte, cycle.mode);
        sum += byte;
        if (++i == ymbench::kPlayerFrameCycles) i = 0;
    }
    std::printf("%u\n", sum);
    return 0;
}
