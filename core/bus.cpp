// The expansion bus: what the expansion sees of the emulated computer's I/O
// and memory accesses.
//
// I/O ports, decoded on single address lines as the machine's own chips do,
// so many ports alias (the first row that fits decides):
//
//   A15 A14 A13   port          what listens
//    0   1   1    &6000-&7FFF   Gate Array; A8 = 0 arms the cursor report
//    0   1   0    &4000-&5FFF   Gate Array and upper-ROM select together
//    x   x   0    (others)      upper-ROM select
//    all 16 bits  &F888         sound generator data port
//    all 16 bits  &F988         sound generator register select
//
// The expansion only watches the Gate Array and ROM-select writes; it never
// answers on those ports. Of a Gate Array byte, bits 7-5 give its class:
// 100 is the ROM configuration (rmr: bit 2 lower ROM off, bit 3 upper ROM
// off), 101 the lower-ROM page (rmr2 bits 0-2). Other classes are the Gate
// Array's own business.
//
// Memory, the same for reads and writes:
//
//   no cartridge                    nothing, not even the RAM
//   &0000-&3FFF, rmr bit 2 clear    cartridge page rmr2 & 7
//   rmr bit 3 set                   nothing above &3FFF
//   &4000-&BFFF                     nothing: the machine's own RAM
//   &C000-&FFFF by romSelect:
//     111bbbbb  (&E0-&FF)           expansion RAM bank b
//     1xxppppp  (&80-&DF)           cartridge page p
//     &07                           cartridge page 3
//     anything else                 cartridge page 1
#include <cstdint>

#include "core/cardbay.h"

namespace {

constexpr uint16_t kPortSoundData = 0xF888;
constexpr uint16_t kPortSoundSelect = 0xF988;
constexpr uint8_t kBusIdle = 0;
constexpr uint8_t kBusRead = 1;
constexpr uint8_t kBusWrite = 2;
constexpr uint8_t kBusSelect = 3;

constexpr uint8_t kLowerRomOff = 0x04;
constexpr uint8_t kUpperRomOff = 0x08;
constexpr uint16_t kAreaMask = 0x3FFF;
constexpr int kBankShift = 14;

void GateArray(PluginData* data, uint8_t value) {
    switch (value & 0xE0) {
        case 0x80:
            data->rmr = value;
            break;
        case 0xA0:
            data->rmr2 = value;
            break;
        default:
            break;
    }
}

// Where an access lands: a cartridge page, a RAM byte or nothing.
enum class Target { kNothing, kCartridge, kRam };

struct Decoded {
    Target target;
    uint8_t page;    // kCartridge
    uint32_t index;  // kRam: byte of ram
};

inline Decoded Decode(const PluginData* data, uint16_t address) {
    if (data->cartridge == nullptr) return {Target::kNothing, 0, 0};
    if (address <= kAreaMask && !(data->rmr & kLowerRomOff))
        return {Target::kCartridge, uint8_t(data->rmr2 & 7), 0};
    if ((data->rmr & kUpperRomOff) || address < 0xC000) return {Target::kNothing, 0, 0};
    uint8_t select = data->romSelect;
    if ((select & 0xE0) == 0xE0)
        return {Target::kRam, 0, uint32_t(select & 0x1F) << kBankShift | (address & kAreaMask)};
    if (select & 0x80) return {Target::kCartridge, uint8_t(select & 0x1F), 0};
    return {Target::kCartridge, uint8_t(select == 0x07 ? 3 : 1), 0};
}

}  // namespace

void WriteIO(PluginData* data, uint16_t port, uint8_t value) {
    if ((port & 0xC000) == 0x4000) {
        if (port & 0x2000) {
            data->cursorArmed = (port & 0x0100) ? 0 : 1;
            GateArray(data, value);
        } else {
            // Both chips see this write; A8 only matters to the Gate Array
            // alone, so the cursor report stays as it was.
            GateArray(data, value);
            data->romSelect = value;
        }
    } else if (!(port & 0x2000)) {
        data->romSelect = value;
    } else if (port == kPortSoundData) {
        YMAccess(&data->ym, &value, kBusWrite);
    } else if (port == kPortSoundSelect) {
        YMAccess(&data->ym, &value, kBusSelect);
    }
}

void ReadIO(PluginData* data, uint16_t port, uint8_t* value) {
    // The data port is write-only: reading it is an idle cycle and the
    // host's byte stands.
    if (port == kPortSoundData)
        YMAccess(&data->ym, value, kBusIdle);
    else if (port == kPortSoundSelect)
        YMAccess(&data->ym, value, kBusRead);
}

bool WriteMem(PluginData* data, uint16_t address, uint8_t value) {
    Decoded decoded = Decode(data, address);
    switch (decoded.target) {
        case Target::kRam:
            data->ram[decoded.index] = value;
            return true;
        case Target::kCartridge:
            WriteCPR(data->cartridge, decoded.page, address & kAreaMask, value);
            return false;
        case Target::kNothing:
            break;
    }
    return false;
}

void ReadMem(PluginData* data, uint16_t address, uint8_t* value) {
    Decoded decoded = Decode(data, address);
    switch (decoded.target) {
        case Target::kRam:
            *value = data->ram[decoded.index];
            break;
        case Target::kCartridge:
            *value = ReadCPR(data->cartridge, decoded.page, address & kAreaMask);
            break;
        case Target::kNothing:
            break;
    }
}
