// The Z80 machine on a bus of the test's own: what reaches the bus, what
// reaches the machine's RAM, the clock, the interrupts, the console and the
// end of a run. Programs are a few hand-assembled bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "host/machine/ExpansionRam.h"
#include "host/machine/Machine.h"
#include "host/machine/MachineLoop.h"
#include "host/machine/RomLatches.h"

namespace machine {
namespace {

class RecordingBus final : public MachineBus {
public:
    void ReadMem(uint16_t address, uint8_t* value) override {
        reads.push_back(address);
        auto it = overlay.find(address);
        if (it != overlay.end()) *value = it->second;
    }
    bool WriteMem(uint16_t address, uint8_t value) override {
        writes.emplace_back(address, value);
        return address >= takesFrom;
    }
    void ReadIO(uint16_t port, uint8_t* value) override {
        portReads.push_back(port);
        portReadStart.push_back(*value);
        if (port == answersPort) *value = 0x5C;
    }
    void WriteIO(uint16_t port, uint8_t value) override { outs.emplace_back(port, value); }
    bool Clock(uint32_t tstates) override {
        clocked += tstates;
        ++clockCalls;
        return clockCalls != stopAfter;
    }

    std::map<uint16_t, uint8_t> overlay;  // bytes the bus answers with
    uint32_t takesFrom = 0x10000;         // writes at and above it are taken
    uint16_t answersPort = 0;
    uint64_t stopAfter = 0;  // Clock call that asks to stop (0: never)
    std::vector<uint16_t> reads;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<uint16_t> portReads;
    std::vector<uint8_t> portReadStart;
    std::vector<std::pair<uint16_t, uint8_t>> outs;
    uint64_t clocked = 0;
    uint64_t clockCalls = 0;
};

// Every test runs on both loops: the one through MachineBus's virtual
// functions and the one made for the bus's own class.
class MachineTest : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<Machine> Make(RecordingBus* bus) {
        if (GetParam()) return std::make_unique<Machine>(bus, BusClass<RecordingBus>());
        return std::make_unique<Machine>(bus);
    }
};

INSTANTIATE_TEST_SUITE_P(Loops, MachineTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MadeForTheBus" : "Virtual";
                         });

void Load(Machine* m, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) m->Ram()[at++] = b;
}

TEST_P(MachineTest, ReadsStartFromRamAndTheBusMayOverwriteThem) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld a,(&1234) ; ld (&4000),a ; ld a,(&1235) ; ld (&4001),a ; di ; halt
    Load(&m, 0,
         {0x3A, 0x34, 0x12, 0x32, 0x00, 0x40, 0x3A, 0x35, 0x12, 0x32, 0x01, 0x40, 0xF3, 0x76});
    m.Ram()[0x1234] = 0x11;
    m.Ram()[0x1235] = 0x22;
    bus.overlay[0x1234] = 0x42;
    m.Run(1000);
    EXPECT_EQ(m.Ram()[0x4000], 0x42) << "the bus's byte";
    EXPECT_EQ(m.Ram()[0x4001], 0x22) << "the RAM's byte, the bus left it";
    ASSERT_GE(bus.reads.size(), 3u);
    EXPECT_EQ(bus.reads[0], 0x0000) << "opcode fetches go to the bus too";
    EXPECT_EQ(bus.reads[1], 0x0001);
}

TEST_P(MachineTest, WritesTheBusTakesStayOutOfRam) {
    RecordingBus bus;
    bus.takesFrom = 0xC000;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld a,5 ; ld (&C000),a ; ld (&4000),a ; di ; halt
    Load(&m, 0, {0x3E, 0x05, 0x32, 0x00, 0xC0, 0x32, 0x00, 0x40, 0xF3, 0x76});
    m.Ram()[0xC000] = 0x99;
    m.Run(1000);
    EXPECT_EQ(m.Ram()[0xC000], 0x99);
    EXPECT_EQ(m.Ram()[0x4000], 0x05);
    std::vector<std::pair<uint16_t, uint8_t>> expected = {{0xC000, 5}, {0x4000, 5}};
    EXPECT_EQ(bus.writes, expected);
}

TEST_P(MachineTest, PortsCarryAllSixteenBitsAndReadsStartFromFF) {
    RecordingBus bus;
    bus.answersPort = 0xF988;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld bc,&F988 ; ld a,&07 ; out (c),a ; in a,(c) ; ld (&4000),a
    // ld bc,&7F00 ; in a,(c) ; ld (&4001),a ; di ; halt
    Load(&m, 0, {0x01, 0x88, 0xF9, 0x3E, 0x07, 0xED, 0x79, 0xED, 0x78, 0x32, 0x00,
                 0x40, 0x01, 0x00, 0x7F, 0xED, 0x78, 0x32, 0x01, 0x40, 0xF3, 0x76});
    m.Run(1000);
    std::vector<std::pair<uint16_t, uint8_t>> outs = {{0xF988, 0x07}};
    EXPECT_EQ(bus.outs, outs);
    std::vector<uint16_t> ports = {0xF988, 0x7F00};
    EXPECT_EQ(bus.portReads, ports);
    EXPECT_EQ(bus.portReadStart, std::vector<uint8_t>({0xFF, 0xFF}));
    EXPECT_EQ(m.Ram()[0x4000], 0x5C);
    EXPECT_EQ(m.Ram()[0x4001], 0xFF);
}

TEST_P(MachineTest, ConsolePortPrintsAndStillReachesTheBus) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    std::FILE* sink = std::tmpfile();
    m.SetConsoleSink(sink);
    // ld bc,&FB00 ; ld a,'o' ; out (c),a ; ld a,'k' ; out (c),a
    // ld bc,&FA00 ; out (c),a (not the console) ; di ; halt
    Load(&m, 0,
         {0x01, 0x00, 0xFB, 0x3E, 'o', 0xED, 0x79, 0x3E, 'k', 0xED, 0x79, 0x01, 0x00, 0xFA, 0xED,
          0x79, 0xF3, 0x76});
    m.Run(1000);
    EXPECT_TRUE(m.ConsoleMidLine());
    std::rewind(sink);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, sink), 2u);
    EXPECT_STREQ(text, "ok");
    std::fclose(sink);
    EXPECT_EQ(bus.outs.size(), 3u);
}

TEST_P(MachineTest, DiThenHaltEndsTheRunButEiThenHaltWaits) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    Load(&m, 0, {0xFB, 0x76});  // ei ; halt
    EXPECT_GE(m.Run(100000), 100000u);
    EXPECT_FALSE(m.Ended());
    Load(&m, 0, {0xF3, 0x76});  // di ; halt
    m.Reset();
    m.Run(100000);
    EXPECT_TRUE(m.Ended());
    EXPECT_EQ(m.PC(), 0x0001) << "stopped on the HALT";
    EXPECT_EQ(m.Run(1000), 0u) << "an ended machine runs no more";
    m.Reset();
    EXPECT_FALSE(m.Ended()) << "a reset starts it again";
}

TEST_P(MachineTest, ClockAddsUpToTheTStatesAndInterruptsCome300TimesASecond) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld sp,&C000 ; im 1 ; ei ; loop: halt ; jr loop
    Load(&m, 0, {0x31, 0x00, 0xC0, 0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD});
    // &38: push hl ; ld hl,(&4000) ; inc hl ; ld (&4000),hl ; pop hl ; ei ; ret
    Load(&m, 0x38, {0xE5, 0x2A, 0x00, 0x40, 0x23, 0x22, 0x00, 0x40, 0xE1, 0xFB, 0xC9});
    uint64_t run = 0;
    while (run < 2ull * kClockHz) run += m.Run(12345);
    EXPECT_EQ(bus.clocked, m.TStates());
    EXPECT_EQ(run, m.TStates());
    int interrupts = m.Ram()[0x4000] | m.Ram()[0x4001] << 8;
    EXPECT_NEAR(interrupts, 600, 1);
}

TEST_P(MachineTest, AnInterruptWaitsWhileDisabled) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld sp,&C000 ; im 1 ; di ; then 16 K of NOPs... ; the program enables at &4000
    Load(&m, 0, {0x31, 0x00, 0xC0, 0xED, 0x56, 0xF3});
    Load(&m, 0x4000, {0xFB, 0x00, 0x00, 0xF3, 0x76});  // ei ; nop ; nop ; di ; halt
    Load(&m, 0x38,
         {0x3E, 0x01, 0x32, 0x00, 0x80, 0xF3, 0x76});  // ld a,1 ; ld (&8000),a ; di ; halt
    m.Run(kClockHz);
    EXPECT_TRUE(m.Ended());
    EXPECT_EQ(m.Ram()[0x8000], 1) << "the request raised while disabled was taken after EI";
}

// The interrupt wakes the CPU from its HALT, and the handler's own DI then
// HALT ends the program.
TEST_P(MachineTest, AnInterruptWakesAHaltAndTheHandlersDiHaltEnds) {
    RecordingBus bus;
    auto machine = Make(&bus);
    Machine& m = *machine;
    // ld sp,&C000 ; im 1 ; ei ; halt ; &38: di ; halt
    Load(&m, 0, {0x31, 0x00, 0xC0, 0xED, 0x56, 0xFB, 0x76});
    Load(&m, 0x38, {0xF3, 0x76});
    m.Run(kClockHz);
    EXPECT_TRUE(m.Ended());
    EXPECT_EQ(m.PC(), 0x0039);
    EXPECT_LT(m.TStates(), uint64_t(kClockHz / kInterruptHz + 100)) << "ended at the first request";
}

TEST_P(MachineTest, TheBusCanStopARunBeforeTheNextInstruction) {
    RecordingBus bus;
    bus.stopAfter = 3;
    auto machine = Make(&bus);  // RAM of NOPs: 4 T-states each
    Machine& m = *machine;
    EXPECT_EQ(m.Run(1000), 12u);
    EXPECT_EQ(m.PC(), 3);
}

// The expansion as far as the dump meets it: the latches, the cursor report
// and the RAM banks in the upper area.
class ExpansionModel final : public MachineBus {
public:
    void ReadMem(uint16_t address, uint8_t* value) override {
        RomLatches::Shown shown = latches.At(address);
        if (address >= 0xC000 && shown.kind == RomLatches::Shown::kExpansionRam)
            *value = ram[shown.number * 0x4000u + (address & 0x3FFF)];
    }
    bool WriteMem(uint16_t, uint8_t) override { return false; }
    void ReadIO(uint16_t, uint8_t*) override {}
    void WriteIO(uint16_t port, uint8_t value) override {
        if (RomLatches::ReachesGateArray(port) && !RomLatches::ReachesRomSelect(port))
            cursorArmed = (port & 0x0100) == 0;
        latches.Write(port, value);
    }
    bool Clock(uint32_t) override { return true; }

    RomLatches latches;
    bool cursorArmed = true;
    std::vector<uint8_t> ram = std::vector<uint8_t>(kExpansionRamSize);
};

TEST(ExpansionRam, EveryBankIsReadAndTheProgramsBytesArePutBack) {
    struct Case {
        const char* name;
        RomLatches program;  // what the program left
    };
    const Case cases[] = {
        {"nothing written since the reset", {0x00, 0x00, 0x00}},
        {"upper ROM off, lower ROM off, page 3, a cartridge page", {0x8C, 0xA3, 0x85}},
        {"a RAM bank selected", {0x80, 0xA0, 0xE7}},
    };
    for (const Case& c : cases) {
        ExpansionModel model;
        for (size_t i = 0; i < model.ram.size(); ++i) model.ram[i] = uint8_t(i * 7 + i / 0x4000);
        model.latches = c.program;
        std::vector<uint8_t> dump = ReadExpansionRam(&model, c.program);
        EXPECT_EQ(dump, model.ram) << c.name;
        // Put back to the same effect: only these bits reach the decode.
        EXPECT_EQ(model.latches.LowerRomOn(), c.program.LowerRomOn()) << c.name;
        EXPECT_EQ(model.latches.UpperRomOn(), c.program.UpperRomOn()) << c.name;
        EXPECT_EQ(model.latches.lowerPage & 7, c.program.lowerPage & 7) << c.name;
        EXPECT_EQ(model.latches.romSelect, c.program.romSelect) << c.name;
        EXPECT_TRUE(model.cursorArmed) << c.name << ": the cursor report was touched";
    }
}

}  // namespace
}  // namespace machine
