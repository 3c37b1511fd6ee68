// The expansion bus: what the expansion sees of the emulated computer's I/O
// and memory accesses.
//
// I/O ports, decoded on single address lines as the machine's own chips do,
// so many ports alias:
//
//   A15 A14 = 0 1   Gate Array (&4000-&7FFF); when it alone is written,
//                   A8 = 0 arms the cursor report and A8 = 1 disarms it
//   A13 = 0         upper-ROM select (&0000-&1FFF, &4000-&5FFF, ...)
//                   &4000-&5FFF reach both chips with the one write
//   all 16 bits     &F888 sound generator data port, &F988 its register
//                   select; neither chip above listens there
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
#include <cstddef>
#include <cstdint>

#include "core/bus.h"
#include "core/cardbay.h"

namespace {

constexpr uint16_t kPortSoundData = 0xF888;
constexpr uint16_t kPortSoundSelect = 0xF988;

constexpr uint8_t kLowerRomOff = 0x04;
constexpr uint8_t kUpperRomOff = 0x08;
constexpr uint16_t kAreaMask = 0x3FFF;
constexpr int kAreaShift = 14;

// An access maps to one of three things, by the entry of its 16 KB area:
// a cartridge page (the entry is the page, 0 to 31), a RAM bank (the bank's
// first byte index plus kRamArea, so that it lies past the pages), or
// nothing. The RAM byte is then entry + offset - kRamArea, whose constant
// part the compiler folds into the load.
constexpr uint32_t kLastPage = 31;
constexpr uint32_t kRamArea = kLastPage + 1;
constexpr uint32_t kUnmapped = 0xFFFFFFFF;
constexpr uint32_t kAreaSize = 0x4000;

size_t RamIndex(uint32_t area, uint16_t offset) {
    return size_t{area} + offset - kRamArea;
}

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
    if ((select & 0xE0) == 0xE0) return kRamArea + uint32_t(select & 0x1F) * kAreaSize;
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

// Gate Array and ROM select each listen on their own address lines, so one
// write can reach both; the sound ports lie where neither listens.
void WriteIO(PluginData* data, uint16_t port, uint8_t value) {
    const bool gateArray = (port & 0xC000) == 0x4000;
    const bool romSelect = (port & 0x2000) == 0;
    if (gateArray) {
        // A8 only matters to the Gate Array alone: a write that reaches the
        // ROM select too leaves the cursor report as it was.
        if (!romSelect) data->cursorArmed = (port & 0x0100) ? 0 : 1;
        GateArray(data, value);
    }
    if (romSelect) data->romSelect = value;
    if (gateArray || romSelect) {
        RemapAreas(data);
    } else if (port == kPortSoundData) {
        YMAccess(&data->ym, &value, kYMBusWrite);
    } else if (port == kPortSoundSelect) {
        YMAccess(&data->ym, &value, kYMBusSelect);
    }
}

void ReadIO(PluginData* data, uint16_t port, uint8_t* value) {
    // The data port is write-only: reading it is an idle cycle and the
    // host's byte stands.
    if (port == kPortSoundData)
        YMAccess(&data->ym, value, kYMBusIdle);
    else if (port == kPortSoundSelect)
        YMAccess(&data->ym, value, kYMBusRead);
}

// Without a cartridge nothing maps, the RAM included.
bool WriteMem(PluginData* data, uint16_t address, uint8_t value) {
    CartridgeImageData* cartridge = data->cartridge;
    if (cartridge == nullptr) return false;
    const uint32_t area = data->areaMap[address >> kAreaShift];
    const uint16_t offset = address & kAreaMask;
    if (area <= kLastPage) {
        WriteCPR(cartridge, uint8_t(area), offset, value);
        return false;
    }
    if (area == kUnmapped) return false;
    data->ram[RamIndex(area, offset)] = value;
    return true;
}

void ReadMem(PluginData* data, uint16_t address, uint8_t* value) {
    CartridgeImageData* cartridge = data->cartridge;
    if (cartridge == nullptr) return;
    const uint32_t area = data->areaMap[address >> kAreaShift];
    const uint16_t offset = address & kAreaMask;
    if (area <= kLastPage)
        ReadCPR(cartridge, uint8_t(area), offset, value);
    else if (area != kUnmapped) {
        *value = data->ram[RamIndex(area, offset)];
    }
}
