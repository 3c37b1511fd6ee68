// The bus side of the generator: reset state, register masks and read-back,
// working values built from writes, the zero rules, select and bus modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "YMBus.h"
#include "sound/YMZ294.h"

namespace {

// Checks what bus cycles and resets do to a YMData record, for the most part without ticking. A
// setting lives there twice, as the masked byte in registers and as the working value the
// generator runs on, and the two can differ: register 0 may hold 0 while the tone period is 1.
// ExpectResetState is the one list of reset values for the reset tests, and Scramble supplies a
// state to reset from. Tests for side effects copy the record first, patch the fields that may
// change and compare with ExpectSameState.
void ExpectResetState(const YMData& ym) {
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(ym.level[c], 0);
        EXPECT_EQ(ym.tone[c].tonePeriod, 1u);
        EXPECT_EQ(ym.tone[c].toneLimit, 1u);
        EXPECT_EQ(ym.amplitude[c], 0);
        EXPECT_EQ(ym.toneCounter[c], 0u);
        EXPECT_EQ(ym.toneOutput[c], 1);
    }
    for (int r = 0; r < 16; ++r) EXPECT_EQ(ym.registers[r], 0) << "register " << r;
    EXPECT_EQ(ym.selectedRegister, 0);
    EXPECT_EQ(ym.noisePeriod, 16u);
    EXPECT_EQ(ym.mixer, 0xFFu);
    EXPECT_EQ(ym.envelopeLevel, 0);
    EXPECT_EQ(ym.envelopePeriod, 16u);
    EXPECT_EQ(ym.envelopeShape, 0);
    EXPECT_EQ(ym.envelopeRising, 0);
    EXPECT_EQ(ym.envelopeHeld, 0);
    EXPECT_EQ(ym.noiseCounter, 0u);
    EXPECT_EQ(ym.envelopeCounter, 0u);
    EXPECT_EQ(ym.envelopeStep, 0u);
    EXPECT_EQ(ym.noiseOutput, 1);
    EXPECT_EQ(ym.noiseShift, 1u);
}

// Leaves every field away from its reset value, the envelope rising.
void Scramble(YMBus& bus) {
    for (uint8_t r = 0; r < 13; ++r) bus.Write(r, 0xFF);
    // The loop's 0xFF is also the mixer's reset value, so register 7 is written again with a
    // different one.
    bus.Write(7, 0x00);
    bus.Write(13, 0x0E);  // attack: rising
    bus.Tick(777);
    bus.Select(0x42);
}

TEST(YMReset, InitLeavesTheResetState) {
    YMBus bus;
    ExpectResetState(bus.ym);
    // The register file starts at 0 even where the working value does not: register 7 reads 0
    // while the mixer is 0xFF.
    for (uint8_t r = 0; r < 14; ++r) EXPECT_EQ(bus.Read(r), 0) << "register " << r;
}

TEST(YMReset, LeavesTheSameStateAsInitAlsoWhenTheEnvelopeWasRising) {
    YMBus bus;
    Scramble(bus);
    ASSERT_EQ(bus.ym.envelopeRising, 1);
    YMReset(&bus.ym);
    ExpectResetState(bus.ym);

    // The two routines must agree with each other and not only with the list of reset values.
    YMData fresh{};
    YMInit(&fresh);
    ExpectSameState(bus.ym, fresh);
}

TEST(YMReset, ResetsARecordFullOfGarbage) {
    YMData ym;
    // No reset value is made of 0xA7 bytes, so a listed field that YMReset left unwritten would
    // show. The record has not been through YMInit, so the reset may not rely on earlier contents.
    std::memset(&ym, 0xA7, sizeof ym);
    YMReset(&ym);
    ExpectResetState(ym);
}

// The value read is the written byte without the bits the register lacks: 0xB3 in the five-bit
// register 6 comes back as 0x13.
struct ReadBack {
    uint8_t reg;
    uint8_t written;
    uint8_t read;
};

TEST(YMAccess, RegistersKeepTheirMaskedValueOnReadBack) {
    const ReadBack rows[] = {
        {0, 0xFF, 0xFF},  {1, 0xFF, 0x0F},  {2, 0xFF, 0xFF},  {3, 0xFF, 0x0F},  {4, 0xFF, 0xFF},
        {5, 0xFF, 0x0F},  {6, 0xFF, 0x1F},  {7, 0xFF, 0xFF},  {8, 0xFF, 0x1F},  {9, 0xFF, 0x1F},
        {10, 0xFF, 0x1F}, {11, 0xFF, 0xFF}, {12, 0xFF, 0xFF}, {13, 0xFF, 0x0F}, {1, 0xA5, 0x05},
        {6, 0x20, 0x00},  {6, 0x00, 0x00},  {6, 0xB3, 0x13},  {7, 0x3C, 0x3C},  {8, 0x30, 0x10},
        {13, 0x5A, 0x0A}, {11, 0x00, 0x00}, {12, 0x80, 0x80},
    };
    for (const ReadBack& row : rows) {
        YMBus bus;
        bus.Write(row.reg, row.written);
        EXPECT_EQ(bus.Read(row.reg), row.read)
            << "register " << int{row.reg} << " written 0x" << std::hex << int{row.written};
        // The write must land in its own register alone, so the others still read their reset
        // value.
        for (uint8_t other = 0; other < 14; ++other) {
            if (other == row.reg) continue;
            EXPECT_EQ(bus.Read(other), 0) << "register " << int{other};
        }
    }
}

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;
using Field = uint32_t (*)(const YMData&);

// A sequence of writes to a fresh generator and the one field to look at afterwards, named by one
// of the small functions below.
struct Working {
    const char* name;
    Writes writes;
    Field field;
    uint32_t expected;
};

uint32_t PeriodA(const YMData& ym) {
    return ym.tone[0].tonePeriod;
}
uint32_t PeriodB(const YMData& ym) {
    return ym.tone[1].tonePeriod;
}
uint32_t PeriodC(const YMData& ym) {
    return ym.tone[2].tonePeriod;
}
uint32_t Noise(const YMData& ym) {
    return ym.noisePeriod;
}
uint32_t Mixer(const YMData& ym) {
    return ym.mixer;
}
uint32_t AmplitudeA(const YMData& ym) {
    return ym.amplitude[0];
}
uint32_t AmplitudeB(const YMData& ym) {
    return ym.amplitude[1];
}
uint32_t AmplitudeC(const YMData& ym) {
    return ym.amplitude[2];
}
uint32_t Envelope(const YMData& ym) {
    return ym.envelopePeriod;
}

// Tone and envelope periods are built differently. A tone write replaces its own part of the
// working period, so 2 in register 1 alone gives 0x201. The envelope period is put together from
// both register bytes, so 1 in register 12 alone gives 0x100 and the reset 16 is gone. The noise
// zero rule looks at the byte before masking: 0x00 becomes 1, but 0x20 is masked to 0 and stays 0.
TEST(YMAccess, WritesBuildTheWorkingValues) {
    const Working rows[] = {
        {"low and high", {{0, 0x34}, {1, 0x12}}, PeriodA, 0x234},
        {"B low and high", {{2, 0xCD}, {3, 0xFB}}, PeriodB, 0xBCD},
        {"C high first", {{5, 0x0F}, {4, 0xFF}}, PeriodC, 0xFFF},
        // The period is built on the working value: the reset period 1
        // stays in bits 0 to 7.
        {"high alone after reset", {{1, 0x02}}, PeriodA, 0x201},
        {"then low 0", {{1, 0x02}, {0, 0x00}}, PeriodA, 0x200},
        {"zero rule", {{0, 0x00}, {1, 0x00}}, PeriodA, 1},
        {"zero rule carries into bits 0-7", {{0, 0x00}, {1, 0x03}}, PeriodA, 0x301},
        {"zero rule on B", {{2, 0x00}}, PeriodB, 1},
        {"high clears back", {{0, 0x80}, {1, 0x0F}, {1, 0x00}}, PeriodA, 0x080},
        {"noise 5 bits", {{6, 0xFF}}, Noise, 31},
        {"noise 0x20 is 0", {{6, 0x20}}, Noise, 0},
        {"noise written 0 is 1", {{6, 0x00}}, Noise, 1},
        {"noise masked", {{6, 0x25}}, Noise, 5},
        {"mixer whole byte", {{7, 0xC0}}, Mixer, 0xC0},
        {"amplitude A", {{8, 0xFF}}, AmplitudeA, 0x1F},
        {"amplitude B", {{9, 0x2F}}, AmplitudeB, 0x0F},
        {"amplitude C", {{10, 0x10}}, AmplitudeC, 0x10},
        {"envelope both", {{12, 0x12}, {11, 0x34}}, Envelope, 0x1234},
        {"envelope full", {{11, 0xFF}, {12, 0xFF}}, Envelope, 0xFFFF},
        {"envelope zero rule", {{11, 0x00}, {12, 0x00}}, Envelope, 4},
        // Rebuilt from the register bytes, so the 4 does not carry over.
        {"envelope after zero rule", {{11, 0x00}, {12, 0x00}, {11, 0x01}}, Envelope, 1},
        {"envelope high alone", {{12, 0x01}}, Envelope, 0x100},
    };
    for (const Working& row : rows) {
        SCOPED_TRACE(row.name);
        YMBus bus;
        // The order counts, because each write works on what the last one left: channel C goes
        // from 1 to 0xF01 and then to 0xFFF.
        for (const auto& [reg, value] : row.writes) bus.Write(reg, value);
        EXPECT_EQ(row.field(bus.ym), row.expected);
        for (int c = 0; c < 3; ++c) {
            // Checked on all channels for every row, also for rows that write no tone register:
            // the limit follows the period, and the period is never 0.
            EXPECT_EQ(bus.ym.tone[c].toneLimit, bus.ym.tone[c].tonePeriod) << "channel " << c;
            EXPECT_GE(bus.ym.tone[c].tonePeriod, 1u);
        }
    }
}

// The raised working values, 1 for a tone and 4 for the envelope, must not show on read-back.
TEST(YMAccess, ZeroRulesLeaveRegisterFileAtZero) {
    YMBus bus;
    bus.Write(0, 0);
    bus.Write(1, 0);
    bus.Write(11, 0);
    bus.Write(12, 0);
    bus.Write(6, 0x20);
    EXPECT_EQ(bus.Read(0), 0);
    EXPECT_EQ(bus.Read(1), 0);
    EXPECT_EQ(bus.Read(11), 0);
    EXPECT_EQ(bus.Read(12), 0);
    EXPECT_EQ(bus.Read(6), 0);
}

TEST(YMAccess, SelectTakesTheWholeByte) {
    const uint8_t selectors[] = {14, 15, 0x10, 0x17, 0x1D, 0x80, 0xFF};
    for (uint8_t selector : selectors) {
        SCOPED_TRACE(testing::Message() << "selector 0x" << std::hex << int{selector});
        YMBus bus;
        // Selectors 0x17 and 0x1D would reach registers 7 and 13 if only their low four bits
        // counted. Both hold known values here, so the data byte 0x55 would show in either.
        bus.Write(7, 0x3C);
        bus.Write(13, 0x04);
        const YMData before = bus.ym;

        bus.Select(selector);
        EXPECT_EQ(bus.ym.selectedRegister, selector);
        bus.Data(0x55);
        YMData expected = before;
        expected.selectedRegister = selector;
        ExpectSameState(bus.ym, expected);

        uint8_t byte = 0xA5;
        // Reading a number that has no register leaves the caller's byte as it was.
        YMAccess(&bus.ym, &byte, kYMBusRead);
        EXPECT_EQ(byte, 0xA5);
    }
}

TEST(YMAccess, RegisterThirteenReadsTheEnvelopeShape) {
    YMBus bus;
    bus.Write(13, 0xFB);
    EXPECT_EQ(bus.Read(13), 0x0B);
    EXPECT_EQ(bus.ym.envelopeShape, 0x0B);
}

struct ModeRow {
    uint8_t mode;
    uint8_t acts;  // the cycle bits 0 and 1 choose
};

TEST(YMAccess, OnlyBusModeBitsZeroAndOneCount) {
    const ModeRow rows[] = {
        {0x00, kYMBusIdle},  {0x04, kYMBusIdle},   {0xFC, kYMBusIdle},   {0x01, kYMBusRead},
        {0x05, kYMBusRead},  {0xFD, kYMBusRead},   {0x02, kYMBusWrite},  {0x86, kYMBusWrite},
        {0xFE, kYMBusWrite}, {0x03, kYMBusSelect}, {0x0B, kYMBusSelect}, {0xFF, kYMBusSelect},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << int{row.mode});
        YMBus bus;
        bus.Write(8, 0x0C);
        bus.Select(8);
        const YMData before = bus.ym;
        // 9 works both as data and as a register number and differs from the stored 0x0C, so each
        // kind of cycle leaves its own trace: a read changes the byte, a write changes register 8
        // and its amplitude, a select changes the selected register.
        uint8_t byte = 9;
        YMAccess(&bus.ym, &byte, row.mode);
        YMData expected = before;
        uint8_t expectedByte = 9;
        // Idle has no case, since the copied state and the byte must both stay as they are.
        switch (row.acts) {
            case kYMBusRead:
                expectedByte = 0x0C;
                break;
            case kYMBusWrite:
                expected.registers[8] = 9;
                expected.amplitude[0] = 9;
                break;
            case kYMBusSelect:
                expected.selectedRegister = 9;
                break;
        }
        EXPECT_EQ(byte, expectedByte);
        ExpectSameState(bus.ym, expected);
    }
}

TEST(YMAccess, IdleNeverTouchesTheByte) {
    YMBus bus;
    // With a null pointer, any use of the byte in an idle cycle would most likely crash the test.
    YMAccess(&bus.ym, nullptr, kYMBusIdle);
    YMData fresh{};
    YMInit(&fresh);
    ExpectSameState(bus.ym, fresh);
}

TEST(YMAccess, ReadsChangeNothing) {
    YMBus bus;
    Scramble(bus);
    // Runs past 13 to take in numbers that have no register.
    for (uint8_t r = 0; r < 20; ++r) {
        bus.Select(r);
        // Copied after the select, which itself changes the record.
        const YMData before = bus.ym;
        uint8_t byte = 0;
        YMAccess(&bus.ym, &byte, kYMBusRead);
        ExpectSameState(bus.ym, before);
    }
}

TEST(YMAccess, WritesLeaveCountersOutputsAndShiftRegister) {
    for (uint8_t r = 0; r < 16; ++r) {
        SCOPED_TRACE(testing::Message() << "register " << int{r});
        YMBus bus;
        bus.SetTonePeriod(0, 7);
        bus.SetTonePeriod(1, 300);
        bus.SetTonePeriod(2, 4000);
        bus.Write(6, 3);
        bus.Tick(20);
        const YMData before = bus.ym;
        // Writing 1 can shorten a running period, as register 0 does from 7 to 1, yet counters and
        // outputs must not react before the next tick. The envelope counter is not compared,
        // because register 13 sets it to 0.
        bus.Write(r, 0x01);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(bus.ym.toneCounter[c], before.toneCounter[c]) << "channel " << c;
            EXPECT_EQ(bus.ym.toneOutput[c], before.toneOutput[c]) << "channel " << c;
        }
        EXPECT_EQ(bus.ym.noiseCounter, before.noiseCounter);
        EXPECT_EQ(bus.ym.noiseOutput, before.noiseOutput);
        EXPECT_EQ(bus.ym.noiseShift, before.noiseShift);
    }
}

// Start level and direction follow bit 2 of the written byte: 0x04 starts at 0 and rises, 0x0B
// starts at 15 and falls.
struct RestartRow {
    uint8_t written;
    uint8_t level;
    uint8_t rising;
};

TEST(YMAccess, RegisterThirteenRestartsTheEnvelopeEveryTime) {
    const RestartRow rows[] = {
        {0x04, 0, 1}, {0x0C, 0, 1}, {0xFF, 0, 1}, {0x00, 15, 0}, {0x0B, 15, 0}, {0xF8, 15, 0},
    };
    for (const RestartRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "written 0x" << std::hex << int{row.written});
        YMBus bus;
        bus.SetEnvelopePeriod(1);
        // The second write repeats the same shape on an envelope that has moved or is held, so a
        // restart that needed a changed value would fail here.
        for (int time = 0; time < 2; ++time) {
            bus.Write(13, row.written);
            EXPECT_EQ(bus.ym.envelopeShape, row.written & 0x0F);
            EXPECT_EQ(bus.ym.envelopeLevel, row.level);
            EXPECT_EQ(bus.ym.envelopeRising, row.rising);
            EXPECT_EQ(bus.ym.envelopeHeld, 0);
            EXPECT_EQ(bus.ym.envelopeCounter, 0u);
            EXPECT_EQ(bus.ym.envelopeStep, 0u);
            // Far enough that every shape has moved and the holding ones hold.
            bus.Tick(2 * 16 * 3 + 5);
            // 101 ticks at period 1 make 50 steps, two more than three cycles. A repeating shape
            // is then away from its start and a holding one has envelopeHeld set, so the next
            // write has something to clear.
            EXPECT_NE(bus.ym.envelopeStep + bus.ym.envelopeHeld, 0u);
        }
    }
}

}  // namespace
