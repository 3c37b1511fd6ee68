// --dump-expansion-ram: the expansion's 512 KB of RAM at the end of a run,
// read through the module as a program reads it, bank after bank at
// &C000-&FFFF. The host has to know the program's ROM select and Gate Array
// bytes to put them back afterwards: the bus log keeps them (RomLatches),
// or else LatchingBus.h's bus in front of the module's.
#ifndef DUOSLOT_HOST_MACHINE_EXPANSIONRAM_H
#define DUOSLOT_HOST_MACHINE_EXPANSIONRAM_H

#include <cstdint>
#include <vector>

#include "host/machine/Machine.h"
#include "host/machine/RomLatches.h"

namespace machine {

enum : uint32_t {
    kExpansionRamBanks = 32,
    kExpansionRamSize = kExpansionRamBanks * 0x4000,
};

// Reads the 32 banks through module (the module's bus, below any log, so
// that the host's own accesses are nobody's events) with ROM select &E0-&FF
// and the upper ROM on, then writes the program's bytes of latches back.
// Between two instructions, with a cartridge in (without one the expansion
// maps nothing, its RAM included), under the host's mutex.
std::vector<uint8_t> ReadExpansionRam(MachineBus* module, const RomLatches& latches);

}  // namespace machine

#endif
