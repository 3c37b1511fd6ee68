#include "host/machine/ExpansionRam.h"

namespace machine {

namespace {

// A port that reaches the Gate Array and the ROM select at once: a byte
// written there leaves the Gate Array's cursor report as it was, which a
// write to the Gate Array alone would set from A8.
constexpr uint16_t kBothPort = 0x5F00;
constexpr uint16_t kRomSelectPort = 0xDF00;
constexpr uint8_t kRomRam = 0xE0;
constexpr uint8_t kUpperRomOff = 0x08;

}  // namespace

std::vector<uint8_t> ReadExpansionRam(MachineBus* module, const RomLatches& latches) {
    // A latch the program never wrote is 0 after the reset; &80 and &A0
    // have the same effect as that 0, and only they can be written.
    const uint8_t configuration = uint8_t(latches.configuration | 0x80);
    const uint8_t lowerPage = uint8_t(latches.lowerPage | 0xA0);
    std::vector<uint8_t> ram(kExpansionRamSize);
    module->WriteIO(kBothPort, uint8_t(configuration & ~kUpperRomOff));
    for (uint32_t bank = 0; bank < kExpansionRamBanks; ++bank) {
        module->WriteIO(kRomSelectPort, uint8_t(kRomRam + bank));
        for (uint32_t offset = 0; offset < 0x4000; ++offset)
            module->ReadMem(uint16_t(0xC000 + offset), &ram[bank * 0x4000 + offset]);
    }
    module->WriteIO(kBothPort, configuration);
    module->WriteIO(kBothPort, lowerPage);
    module->WriteIO(kRomSelectPort, latches.romSelect);
    return ram;
}

}  // namespace machine
