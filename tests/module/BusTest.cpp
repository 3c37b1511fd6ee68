// The expansion bus as the emulated machine sees it: the I/O decode and the
// memory map, with a real cartridge file inserted through the chooser.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/module/Support.h"

namespace {

using test::Instance;
using test::Loaded;
using test::PageByte;

// What WriteIO left in the latches.
struct Latches {
    uint8_t rmr, rmr2, romSelect, cursorArmed;
    bool operator==(const Latches& o) const {
        return rmr == o.rmr && rmr2 == o.rmr2 && romSelect == o.romSelect &&
               cursorArmed == o.cursorArmed;
    }
};

std::ostream& operator<<(std::ostream& out, const Latches& l) {
    return out << std::hex << "rmr &" << int(l.rmr) << " rmr2 &" << int(l.rmr2) << " romSelect &"
               << int(l.romSelect) << " cursorArmed " << int(l.cursorArmed);
}

Latches LatchesOf(const PluginData* data) {
    return {data->rmr, data->rmr2, data->romSelect, data->cursorArmed};
}

// Puts the latches where the emulated machine would, through WriteIO, so
// that what is derived from them follows: the Gate Array's ROM
// configuration and lower-ROM page, each at A8 clear to arm the cursor
// report or set to disarm it, then the ROM select alone, which leaves the
// report as it is.
void SetLatches(Instance& instance, const Latches& latches) {
    const uint16_t gateArray = latches.cursorArmed ? 0x7E00 : 0x7F00;
    instance.Out(gateArray, latches.rmr);
    instance.Out(gateArray, latches.rmr2);
    instance.Out(0xDF00, latches.romSelect);
    ASSERT_EQ(LatchesOf(instance.record()), latches) << "the latches could not be set";
}

enum Cursor { kDisarms, kArms, kKeeps };

// Before each case: a ROM configuration, a lower-ROM page and a ROM select
// that no case writes.
constexpr uint8_t kRmr = 0x81, kRmr2 = 0xA1, kRomSelect = 0x03;

struct IoCase {
    uint16_t port;
    uint8_t value;
    uint8_t rmr, rmr2, romSelect;  // after the write
    Cursor cursor;
};

TEST(WriteIO, DecodesTheGateArrayAndRomSelectPorts) {
    const IoCase cases[] = {
        {0x7F00, 0x89, 0x89, kRmr2, kRomSelect, kDisarms},  // Gate Array, A8 set
        {0x7E00, 0x8C, 0x8C, kRmr2, kRomSelect, kArms},     // A8 clear
        {0x7F00, 0xC0, kRmr, kRmr2, kRomSelect, kDisarms},  // class 110: stored nowhere
        {0x7F00, 0x00, kRmr, kRmr2, kRomSelect, kDisarms},  // class 000
        {0x7F00, 0x40, kRmr, kRmr2, kRomSelect, kDisarms},  // class 010
        {0x7F00, 0xA5, kRmr, 0xA5, kRomSelect, kDisarms},   // class 101: rmr2
        {0x7FFF, 0xBF, kRmr, 0xBF, kRomSelect, kDisarms},
        {0x6000, 0x84, 0x84, kRmr2, kRomSelect, kArms},  // only A15, A14, A13 and A8 count
        {0x6E55, 0x9F, 0x9F, kRmr2, kRomSelect, kArms},
        {0x5F00, 0xA2, kRmr, 0xA2, 0xA2, kKeeps},  // Gate Array and ROM select at once
        {0x5F00, 0x42, kRmr, kRmr2, 0x42, kKeeps},
        {0x4000, 0x8D, 0x8D, kRmr2, 0x8D, kKeeps},
        {0x5E00, 0x00, kRmr, kRmr2, 0x00, kKeeps},  // A8 clear does not arm here
        {0xDF00, 0x07, kRmr, kRmr2, 0x07, kKeeps},  // ROM select alone
        {0x0000, 0xE1, kRmr, kRmr2, 0xE1, kKeeps},
        {0x9F00, 0x85, kRmr, kRmr2, 0x85, kKeeps},
        {0x1234, 0x99, kRmr, kRmr2, 0x99, kKeeps},
        {0xBF00, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},  // A13 set, not the Gate Array
        {0xE000, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},
        {0xF889, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},  // sound ports match on all 16 bits
        {0xF8FF, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},
        {0xF989, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},
        {0xF888, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},
        {0xF988, 0x85, kRmr, kRmr2, kRomSelect, kKeeps},
    };
    Instance instance;
    for (const IoCase& c : cases) {
        // Both ways round, so that a write that leaves the cursor report
        // alone is told from one that sets it as it was.
        for (uint8_t armed : {0, 1}) {
            SetLatches(instance, {kRmr, kRmr2, kRomSelect, armed});
            Loaded().WriteIO(instance.record(), c.port, c.value);
            const uint8_t cursorArmed =
                c.cursor == kKeeps ? armed : uint8_t(c.cursor == kArms ? 1 : 0);
            EXPECT_EQ(LatchesOf(instance.record()),
                      (Latches{c.rmr, c.rmr2, c.romSelect, cursorArmed}))
                << std::hex << "port &" << c.port << " value &" << int(c.value)
                << ", the cursor report " << (armed ? "armed" : "disarmed") << " before";
        }
    }
}

TEST(WriteIO, ReachesTheSoundGeneratorOnlyThroughItsTwoPorts) {
    Instance instance;
    YMData& ym = instance.record()->ym;
    instance.Out(0xF988, 8);  // select amplitude A
    EXPECT_EQ(ym.selectedRegister, 8);
    instance.Out(0xF888, 0xFF);  // masked to 5 bits
    EXPECT_EQ(ym.registers[8], 0x1F);

    const uint16_t others[] = {0xF889, 0xF8FF, 0xF880, 0xF989, 0xF9FF, 0x7888, 0xF088};
    for (uint16_t port : others) instance.Out(port, 0x03);
    EXPECT_EQ(ym.selectedRegister, 8);
    EXPECT_EQ(ym.registers[8], 0x1F);
    EXPECT_EQ(ym.registers[3], 0);

    uint8_t byte = 0x77;
    Loaded().ReadIO(instance.record(), 0xF988, &byte);
    EXPECT_EQ(byte, 0x1F);
    byte = 0x77;
    Loaded().ReadIO(instance.record(), 0xF888, &byte);  // the data port reads nothing
    EXPECT_EQ(byte, 0x77);

    instance.Out(0xF988, 14);  // a register that does not answer
    byte = 0x66;
    Loaded().ReadIO(instance.record(), 0xF988, &byte);
    EXPECT_EQ(byte, 0x66);
}

TEST(ReadIO, ChangesNoLatch) {
    Instance instance;
    const Latches before = {0x81, 0xA2, 0x03, 1};
    SetLatches(instance, before);
    const uint16_t ports[] = {0x7F00, 0x7E00, 0x5F00, 0xDF00, 0x0000, 0xF889};
    for (uint16_t port : ports) {
        uint8_t byte = 0x5A;
        Loaded().ReadIO(instance.record(), port, &byte);
        EXPECT_EQ(byte, 0x5A) << std::hex << port;
    }
    EXPECT_EQ(LatchesOf(instance.record()), before);
}

uint8_t RamByte(uint32_t index) {
    uint32_t bank = index >> 14, offset = index & 0x3FFF;
    // Differs by 4 (mod 8) from every page byte at the same offset.
    return uint8_t(bank * 8 + 4 + offset + (offset >> 8));
}

uint64_t RamSum(const PluginData* data) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < sizeof data->ram; ++i) sum += uint64_t(data->ram[i]) * (i % 251 + 1);
    return sum;
}

// The instance with a 32-page plain cartridge whose every page is marked,
// inserted as a user would, and the RAM filled with its own marks.
class MemoryMap : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(path, test::PlainImage(32));
        instance.Show();
        instance.Choose(path);
        ASSERT_NE(instance.record()->cartridge, nullptr);
        for (uint32_t i = 0; i < sizeof instance.record()->ram; ++i)
            instance.record()->ram[i] = RamByte(i);
    }

    // The latches as the emulated machine sets them.
    void Map(uint8_t rmr, uint8_t rmr2, uint8_t romSelect) {
        Loaded().Reset(instance.record());
        instance.Out(0x7F00, rmr);
        instance.Out(0x7F00, rmr2);
        instance.Out(0xDF00, romSelect);
    }

    test::TempDir dir;
    std::string path = dir.File("marked.cpr");
    Instance instance;
};

enum Kind { kPage, kRam, kNothing };

struct MapCase {
    uint8_t rmr, rmr2, romSelect;
    uint16_t address;
    Kind kind;
    uint32_t where;  // page, or RAM index
};

TEST_F(MemoryMap, DecodesEveryArea) {
    const MapCase cases[] = {
        {0x80, 0xA0, 0x00, 0x0000, kPage, 0},
        {0x80, 0xA0, 0x00, 0x3FFF, kPage, 0},
        {0x80, 0xA5, 0x00, 0x1234, kPage, 5},
        {0x80, 0xAF, 0x00, 0x0100, kPage, 7},  // only rmr2 bits 0-2
        {0x80, 0xBB, 0x00, 0x2000, kPage, 3},
        {0x83, 0xA0, 0x00, 0x0001, kPage, 0},     // rmr bits 0, 1 do not count
        {0x84, 0xA0, 0x00, 0x0100, kNothing, 0},  // bit 2: lower area off
        {0x84, 0xA0, 0x00, 0xC100, kPage, 1},
        {0x88, 0xA0, 0x00, 0x0100, kPage, 0},  // bit 3: upper area off
        {0x88, 0xA0, 0x00, 0xC100, kNothing, 0},
        {0x88, 0xA0, 0xE5, 0xC123, kNothing, 0},  // the RAM too
        {0x8C, 0xA0, 0x00, 0x0000, kNothing, 0},
        {0x8C, 0xA0, 0xE0, 0xFFFF, kNothing, 0},
        {0x80, 0xA0, 0x00, 0x4000, kNothing, 0},  // never the expansion's
        {0x80, 0xA0, 0xE0, 0x8000, kNothing, 0},
        {0x80, 0xA0, 0x80, 0xBFFF, kNothing, 0},
        {0x80, 0xA0, 0x07, 0xC000, kPage, 3},
        {0x80, 0xA0, 0x17, 0xC000, kPage, 1},  // only &07 itself selects page 3
        {0x80, 0xA0, 0x47, 0xC000, kPage, 1},
        {0x80, 0xA0, 0x00, 0xFFFF, kPage, 1},
        {0x80, 0xA0, 0x06, 0xC555, kPage, 1},
        {0x80, 0xA0, 0x08, 0xD000, kPage, 1},
        {0x80, 0xA0, 0x7F, 0xC001, kPage, 1},
        {0x80, 0xA0, 0x80, 0xC002, kPage, 0},
        {0x80, 0xA0, 0x8A, 0xE000, kPage, 10},
        {0x80, 0xA0, 0x9F, 0xC003, kPage, 31},
        {0x80, 0xA0, 0xBF, 0xC004, kPage, 31},
        {0x80, 0xA0, 0xDF, 0xC005, kPage, 31},
        {0x80, 0xA0, 0xC3, 0xF00F, kPage, 3},
        {0x80, 0xA0, 0xE0, 0xC000, kRam, 0x00000},
        {0x80, 0xA0, 0xE5, 0xC123, kRam, 0x14123},
        {0x80, 0xA0, 0xF0, 0xE456, kRam, 0x42456},
        {0x80, 0xA0, 0xFF, 0xFFFF, kRam, 0x7FFFF},
        {0x84, 0xA0, 0xE1, 0xC010, kRam, 0x04010},  // lower off leaves the RAM
    };
    PluginData* data = instance.record();
    for (const MapCase& c : cases) {
        Map(c.rmr, c.rmr2, c.romSelect);
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "rmr &" << int(c.rmr) << " rmr2 &" << int(c.rmr2)
                     << " romSelect &" << int(c.romSelect) << " address &" << c.address);
        uint16_t offset = c.address & 0x3FFF;
        switch (c.kind) {
            case kPage:
                EXPECT_EQ(instance.Read(c.address), PageByte(int(c.where), offset));
                EXPECT_FALSE(instance.Write(c.address, 0x00));
                break;
            case kRam: {
                EXPECT_EQ(instance.Read(c.address), RamByte(c.where));
                EXPECT_TRUE(instance.Write(c.address, 0x55));
                EXPECT_EQ(data->ram[c.where], 0x55);
                EXPECT_EQ(instance.Read(c.address), 0x55);
                data->ram[c.where] = RamByte(c.where);
                break;
            }
            case kNothing: {
                EXPECT_EQ(instance.Read(c.address, 0xEE), 0xEE);
                EXPECT_EQ(instance.Read(c.address, 0x11), 0x11);
                uint64_t before = RamSum(data);
                EXPECT_FALSE(instance.Write(c.address, 0x55));
                EXPECT_EQ(RamSum(data), before);
                break;
            }
        }
    }
}

// The decode is worked out ahead of the accesses: right after creation, and
// after a Reset that follows other latches, the three zero latches must
// show page 0 low, page 1 high and nothing in between.
TEST_F(MemoryMap, ZeroLatchesAfterCreationAndAfterResetShowPagesZeroAndOne) {
    auto expectZeroLatchMap = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(instance.Read(0x0123), PageByte(0, 0x0123));
        EXPECT_EQ(instance.Read(0x4123, 0xEE), 0xEE);
        EXPECT_EQ(instance.Read(0x8123, 0xEE), 0xEE);
        EXPECT_EQ(instance.Read(0xC123), PageByte(1, 0x0123));
    };
    expectZeroLatchMap("after creation");
    instance.Out(0x7F00, 0x8C);
    instance.Out(0x7F00, 0xA5);
    instance.Out(0xDF00, 0xE5);
    Loaded().Reset(instance.record());
    expectZeroLatchMap("after Reset");
}

TEST_F(MemoryMap, LatchesFollowedWithoutACartridgeServeTheNextOne) {
    instance.Eject();
    ASSERT_EQ(instance.record()->cartridge, nullptr);
    Map(0x80, 0xA6, 0x8B);
    instance.Choose(path);
    EXPECT_EQ(instance.Read(0x0042), PageByte(6, 0x0042));
    EXPECT_EQ(instance.Read(0xC042), PageByte(11, 0x0042));
}

TEST(MemoryMapWithoutCartridge, NothingMapsNotEvenTheRam) {
    Instance instance;
    PluginData* data = instance.record();
    data->ram[0x14123] = 0x99;
    const uint8_t selects[] = {0x00, 0x07, 0x80, 0x9F, 0xE0, 0xE5, 0xFF};
    for (uint8_t select : selects) {
        Loaded().Reset(instance.record());
        instance.Out(0xDF00, select);
        for (uint32_t address = 0; address <= 0xFFFF; address += 0x0123) {
            EXPECT_EQ(instance.Read(uint16_t(address), 0xEE), 0xEE) << std::hex << address;
            EXPECT_FALSE(instance.Write(uint16_t(address), 0x55)) << std::hex << address;
        }
        EXPECT_EQ(instance.Read(0xC123, 0xEE), 0xEE);
        EXPECT_FALSE(instance.Write(0xC123, 0x55));
    }
    EXPECT_EQ(data->ram[0x14123], 0x99);
}

// Writes into the cartridge areas go to the flash decoder with the page and
// offset of the decode; writes that map to nothing never reach it.
class FlashWrites : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(path, test::ExtendedImage(32));
        instance.Show();
        instance.Choose(path);
        ASSERT_NE(instance.record()->cartridge, nullptr);
    }
    // The unlock and program set-up: the next write that reaches the
    // decoder is programmed.
    void SetUpProgram() {
        instance.Out(0x7F00, 0x80);
        instance.Out(0x7F00, 0xA1);
        instance.Out(0xDF00, 0x80);
        instance.Write(0x1555, 0xAA);
        instance.Write(0xEAAA, 0x55);
        instance.Write(0x1555, 0xA0);
        ASSERT_EQ(instance.record()->cartridge->flashPhase, 16);
    }
    uint8_t PageRead(uint8_t page, uint16_t offset) {
        instance.Out(0x7F00, 0x80);
        instance.Out(0xDF00, uint8_t(0x80 | page));
        return instance.Read(uint16_t(0xC000 | offset));
    }

    test::TempDir dir;
    std::string path = dir.File("flash.xpr");
    Instance instance;
};

TEST_F(FlashWrites, LowerAreaWritesReachPageRmr2) {
    SetUpProgram();
    instance.Out(0x7F00, 0xAD);  // page 5
    EXPECT_FALSE(instance.Write(0x0123, 0x01));
    EXPECT_EQ(instance.record()->cartridge->modified, 1);
    EXPECT_EQ(PageRead(5, 0x0123), PageByte(5, 0x0123) | 0x01);
    EXPECT_EQ(PageRead(1, 0x0123), PageByte(1, 0x0123));
}

TEST_F(FlashWrites, UpperAreaWritesReachTheSelectedPage) {
    SetUpProgram();
    instance.Out(0xDF00, 0x9F);
    EXPECT_FALSE(instance.Write(0xFFF0, 0x80));
    EXPECT_EQ(PageRead(31, 0x3FF0), PageByte(31, 0x3FF0) | 0x80);
}

TEST_F(FlashWrites, WritesThatMapToNothingOrToRamNeverReachTheDecoder) {
    struct Case {
        uint8_t rmr, romSelect;
        uint16_t address;
    };
    const Case cases[] = {
        {0x84, 0x80, 0x0100},  // lower area off
        {0x88, 0x80, 0xC100},  // upper area off
        {0x80, 0x80, 0x4100},  // the machine's own RAM
        {0x80, 0xE3, 0xC100},  // expansion RAM
    };
    for (const Case& c : cases) {
        SetUpProgram();
        instance.Out(0x7F00, c.rmr);
        instance.Out(0xDF00, c.romSelect);
        instance.Write(c.address, 0xFF);
        EXPECT_EQ(instance.record()->cartridge->flashPhase, 16) << std::hex << c.address;
        EXPECT_EQ(instance.record()->cartridge->modified, 0) << std::hex << c.address;
        // A fresh image for the next case: unmodified, so nothing is saved.
        instance.Eject();
        instance.Choose(path);
    }
}

// The top of every page is read apart from the rest, as the bank-select zone
// lies there; only reads of page 0 may switch, from either area. Four banks:
// the last four bytes of page 0 select them.
TEST(BankSelectZone, OnlyPageZeroSwitchesFromEitherArea) {
    test::TempDir dir;
    const std::string path = dir.File("banks.xpr");
    test::WriteFile(path, test::ExtendedImage(4 * 32));
    Instance instance;
    instance.Show();
    instance.Choose(path);
    ASSERT_NE(instance.record()->cartridge, nullptr);

    struct Case {
        uint8_t romSelect;
        uint16_t address;
        int page;  // bank * 32 + page in the file
        int bankAfter;
    };
    const Case cases[] = {
        {0x85, 0xFFFC, 5, 0},       // page 5's top selects nothing
        {0x85, 0x3FFC, 96, 3},      // page 0, low: bank 3
        {0x85, 0xFFFC, 96 + 5, 3},  // the upper area shows bank 3 now
        {0x85, 0x3FFB, 96, 3},      // 4 is not below 4
        {0x85, 0x3FFC, 96, 3},      // the current bank: nothing copied
        {0x80, 0xFFFE, 32, 1},      // page 0, high: bank 1
        {0x80, 0xFFFF, 0, 0},       // and back to bank 0
        {0x85, 0x0123, 0, 0},       // below the zone
    };
    instance.Out(0x7F00, 0x80);
    instance.Out(0x7F00, 0xA0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "romSelect &" << int(c.romSelect) << " address &" << c.address);
        instance.Out(0xDF00, c.romSelect);
        EXPECT_EQ(instance.Read(c.address), PageByte(c.page, c.address & 0x3FFF));
        EXPECT_EQ(instance.record()->cartridge->currentBank, c.bankAfter);
    }
}

}  // namespace
