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

#include "core/bus.h"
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
constexpr int kAreaShift = 14;

// An access maps to one of three things, by the entry of its 16 KB area:
// a cartridge page (the entry is the page, 0 to 31), a RAM bank (kRamArea
// with the bank's first byte index), or nothing.
constexpr uint32_t kRamArea = 0x80000000;
constexpr uint32_t kUnmapped = 0xFFFFFFFF;
constexpr uint32_t kLastPage = 31;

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

uint32_t UpperArea(uint8_t select) {
    if ((select & 0xE0) == 0xE0) return kRamArea | uint32_t(select & 0x1F) << kAreaShift;
    if (select & 0x80) return select & 0x1F;
    return select == 0x07 ? 3 : 1;
}

}  // namespace

// The decode depends only on the three latches, so it is worked out when
// one of them is written and an access only looks its area up.
void RemapAreas(PluginData* data) {
    data->areaMap[0] = (data->rmr & kLowerRomOff) ? kUnmapped : data->rmr2 & 7;
    data->areaMap[1] = kUnmapped;
    data->areaMap[2] = kUnmapped;
    data->areaMap[3] = (data->rmr & kUpperRomOff) ? kUnmapped : UpperArea(data->romSelect);
}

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
        RemapAreas(data);
    } else if (!(port & 0x2000)) {
        data->romSelect = value;
        RemapAreas(data);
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

// Without a cartridge nothing maps, the RAM included.
bool WriteMem(PluginData* data, uint16_t address, uint8_t value) {
    CartridgeImageData* cartridge = data->cartridge;
    if (cartridge == nullptr) return false;
    uint32_t area = data->areaMap[address >> kAreaShift];
    uint16_t offset = address & kAreaMask;
    if (area <= kLastPage) {
        WriteCPR(cartridge, uint8_t(area), offset, value);
        return false;
    }
    if (area == kUnmapped) return false;
    data->ram[(area & ~kRamArea) | offset] = value;
    return true;
}

void ReadMem(PluginData* data, uint16_t address, uint8_t* value) {
    CartridgeImageData* cartridge = data->cartridge;
    if (cartridge == nullptr) return;
    uint32_t area = data->areaMap[address >> kAreaShift];
    uint16_t offset = address & kAreaMask;
    if (area <= kLastPage)
        *value = ReadCPR(cartridge, uint8_t(area), offset);
    else if (area != kUnmapped)
        *value = data->ram[(area & ~kRamArea) | offset];
}
