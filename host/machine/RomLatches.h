// The host's own reading of what a program has told the machine's chips
// about the ROM areas: the Gate Array's last ROM configuration and lower-ROM
// page bytes and the ROM select's last byte, kept from the program's OUTs as
// the chips are wired. The expansion is never asked (its record is not the
// host's to read): the bus log, the debugger and the expansion RAM dump use
// this to know what an address shows and which reads would switch an
// extended image's bank.
//
// Port wiring: A15 A14 = 0 1 reaches the Gate Array, A13 = 0 the ROM select
// (&4000-&5FFF both at once). Of a Gate Array byte, &80-&9F is a ROM
// configuration (bit 2 lower ROM off, bit 3 upper ROM off), &A0-&BF a
// lower-ROM page (bits 0-2). A reset sets all three to 0.
#ifndef DUOSLOT_HOST_MACHINE_ROMLATCHES_H
#define DUOSLOT_HOST_MACHINE_ROMLATCHES_H

#include <cstdint>

namespace machine {

struct RomLatches {
    uint8_t configuration = 0;  // the Gate Array's last &80-&9F byte, 0 after a reset
    uint8_t lowerPage = 0;      // its last &A0-&BF byte, 0 after a reset
    uint8_t romSelect = 0;

    static bool ReachesGateArray(uint16_t port) { return (port & 0xC000) == 0x4000; }
    static bool ReachesRomSelect(uint16_t port) { return (port & 0x2000) == 0; }
    static bool IsConfiguration(uint8_t value) { return (value & 0xE0) == 0x80; }
    static bool IsLowerPage(uint8_t value) { return (value & 0xE0) == 0xA0; }

    void Write(uint16_t port, uint8_t value) {
        if (ReachesGateArray(port)) {
            if (IsConfiguration(value)) configuration = value;
            if (IsLowerPage(value)) lowerPage = value;
        }
        if (ReachesRomSelect(port)) romSelect = value;
    }
    void Reset() { configuration = lowerPage = romSelect = 0; }

    bool LowerRomOn() const { return (configuration & 0x04) == 0; }
    bool UpperRomOn() const { return (configuration & 0x08) == 0; }

    // What an address shows, as the expansion decodes it with a cartridge
    // in the slot.
    struct Shown {
        enum Kind { kRam, kPage, kExpansionRam } kind;
        uint8_t number;  // the cartridge page or the expansion RAM bank
    };
    Shown At(uint16_t address) const {
        if (address < 0x4000)
            return LowerRomOn() ? Shown{Shown::kPage, uint8_t(lowerPage & 7)}
                                : Shown{Shown::kRam, 0};
        if (address < 0xC000 || !UpperRomOn()) return {Shown::kRam, 0};
        if ((romSelect & 0xE0) == 0xE0) return {Shown::kExpansionRam, uint8_t(romSelect & 0x1F)};
        if (romSelect & 0x80) return {Shown::kPage, uint8_t(romSelect & 0x1F)};
        return {Shown::kPage, uint8_t(romSelect == 0x07 ? 3 : 1)};
    }

    // A read here reaches the top 2 KB of cartridge page 0, where an
    // extended image of up to 2048 banks has its bank-select reads (&3FFF - N
    // selects bank N). Which of them switch depends on the image's number of
    // banks and its current bank, which only the expansion knows: all of
    // them count.
    bool BankSelectRead(uint16_t address) const {
        if ((address & 0x3FFF) < 0x3800) return false;
        Shown shown = At(address);
        return shown.kind == Shown::kPage && shown.number == 0;
    }
};

}  // namespace machine

#endif
