// Tone and noise generators: when the outputs change, tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "YMBus.h"
#include "sound/YMZ294.h"

namespace {

// Ticks (counted from 1) on which the channel's tone output changed.
std::vector<int> ToneFlips(YMBus& bus, int channel, int ticks) {
    std::vector<int> flips;
    for (int t = 1; t <= ticks; ++t) {
        const uint8_t before = bus.ym.toneOutput[channel];
        bus.Tick();
        if (bus.ym.toneOutput[channel] != before) flips.push_back(t);
    }
    return flips;
}

// Ticks on which a noise step happened: every step moves the shift register.
std::vector<int> NoiseSteps(YMBus& bus, int ticks) {
    std::vector<int> steps;
    for (int t = 1; t <= ticks; ++t) {
        const uint32_t before = bus.ym.noiseShift;
        bus.Tick();
        if (bus.ym.noiseShift != before) steps.push_back(t);
    }
    return steps;
}

// Builds the expected list: first, then one interval further each time, so EveryFrom(70, 100, 3)
// gives 70, 170, 270.
std::vector<int> EveryFrom(int first, int interval, int count) {
    std::vector<int> ticks;
    for (int i = 0; i < count; ++i) ticks.push_back(first + i * interval);
    return ticks;
}

struct ToneRow {
    uint32_t period;
    int channel;
};

// Each row gets its own bus, so the counter starts from reset and the first change falls on tick
// p, not earlier. 0x201 needs more than the low byte of the period, and 4095 is the largest value
// of twelve bits.
TEST(YMTickTone, OutputChangesEveryPeriodTicks) {
    const ToneRow rows[] = {
        {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 2}, {3, 1}, {7, 0}, {0x201, 1}, {4095, 2},
    };
    for (const ToneRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "period " << row.period << " channel " << row.channel);
        YMBus bus;
        bus.SetTonePeriod(row.channel, row.period);
        const int flips = 4;
        const int p = static_cast<int>(row.period);
        // The window stops one tick short of a fifth change: with period 7 it is 34 ticks, the
        // changes fall on 7, 14, 21 and 28, and the next would come on 35.
        EXPECT_EQ(ToneFlips(bus, row.channel, flips * p + p - 1), EveryFrom(p, p, flips));
    }
}

TEST(YMTickTone, PeriodOneAlternatesFromReset) {
    YMBus bus;
    std::vector<int> outputs;
    for (int t = 0; t < 6; ++t) {
        bus.Tick();
        outputs.push_back(bus.ym.toneOutput[0]);
    }
    // The output stands at 1 after reset, so the first tick already turns it to 0.
    EXPECT_EQ(outputs, (std::vector<int>{0, 1, 0, 1, 0, 1}));
}

TEST(YMTickTone, LoweredPeriodBelowTheCountChangesOnTheNextTick) {
    YMBus bus;
    bus.SetTonePeriod(0, 200);
    bus.Tick(100);
    // Both asserts pin the starting point: the count is past the period about to be set, and no
    // change has happened yet, since 100 is below 200.
    ASSERT_EQ(bus.ym.toneCounter[0], 100u);
    ASSERT_EQ(bus.ym.toneOutput[0], 1);

    bus.SetTonePeriod(0, 50);
    bus.Tick();
    EXPECT_EQ(bus.ym.toneOutput[0], 0);
    EXPECT_EQ(bus.ym.toneCounter[0], 0u);
    // The counter went back to 0 on the change, so the new period runs in full: changes at 50, 100
    // and 150, with 200 outside the window.
    EXPECT_EQ(ToneFlips(bus, 0, 160), EveryFrom(50, 50, 3));
}

TEST(YMTickTone, RaisedPeriodCountsOnFromTheRunningCounter) {
    YMBus bus;
    bus.SetTonePeriod(0, 50);
    bus.Tick(30);
    bus.SetTonePeriod(0, 100);
    // Writing the period leaves the count of 30 alone, so the first change needs only 100 - 30 =
    // 70 more ticks; later ones take the full 100, at 170 and 270.
    EXPECT_EQ(ToneFlips(bus, 0, 300), EveryFrom(70, 100, 3));
}

struct NoiseRow {
    uint8_t written;  // register 6
    int interval;
};

// Only the low five bits of the written value count, so 0x20 acts as 0 and 0x3F as 31. An even
// period takes one tick more than its value (4 steps every 5 ticks), while an odd one takes
// exactly its value.
TEST(YMTickNoise, StepIntervalFollowsTheOddCountRule) {
    const NoiseRow rows[] = {
        {0x20, 1},  // period 0
        {0x00, 1},  // written 0 is period 1
        {1, 1},    {2, 3}, {3, 3}, {4, 5}, {5, 5}, {16, 17}, {30, 31}, {31, 31}, {0x3F, 31},
    };
    for (const NoiseRow& row : rows) {
        // The cast to int makes the stream print a number; a uint8_t would come out as a
        // character.
        SCOPED_TRACE(testing::Message() << "register 6 = 0x" << std::hex << int{row.written});
        YMBus bus;
        bus.Write(6, row.written);
        const int steps = 6;
        EXPECT_EQ(NoiseSteps(bus, steps * row.interval),
                  EveryFrom(row.interval, row.interval, steps));
    }
}

TEST(YMTickNoise, FirstStepFromResetInvertsTheOutput) {
    YMBus bus;
    bus.Write(6, 1);
    bus.Tick();
    EXPECT_EQ(bus.ym.noiseOutput, 0);
    EXPECT_EQ(bus.ym.noiseShift, 0x12000u);
}

TEST(YMTickNoise, ShiftRegisterSequenceFromItsSeed) {
    // Worked by hand from the seed 1: a 1 shifted out brings in 0x12000.
    const uint32_t shifts[] = {0x12000, 0x9000, 0x4800,  0x2400, 0x1200, 0x900,
                               0x480,   0x240,  0x120,   0x90,   0x48,   0x24,
                               0x12,    0x9,    0x12004, 0x9002, 0x4801, 0x10400};
    // The output inverts when bits 0 and 1 of the register differ before
    // the step: from 1, 0x12, 0x9, 0x9002 and 0x4801 (steps 1, 14, 15, 17, 18).
    const uint8_t outputs[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    YMBus bus;
    bus.Write(6, 1);
    for (size_t i = 0; i < std::size(shifts); ++i) {
        bus.Tick();
        EXPECT_EQ(bus.ym.noiseShift, shifts[i]) << "step " << i + 1;
        EXPECT_EQ(bus.ym.noiseOutput, outputs[i]) << "step " << i + 1;
    }
}

// A step depends only on the register's value, so a first return to the seed after 131071 steps
// means no value came twice on the way. With 0 and anything above 17 bits ruled out, that covers
// every value from 1 to 131071. An earlier return ends the loop and fails the last check, and no
// return leaves firstReturn at 0.
TEST(YMTickNoise, ShiftRegisterRunsThroughEveryNonZeroValue) {
    YMBus bus;
    bus.Write(6, 1);
    const int period = (1 << 17) - 1;
    int firstReturn = 0;
    bool leftRange = false;
    for (int step = 1; step <= period && firstReturn == 0; ++step) {
        bus.Tick();
        const uint32_t shift = bus.ym.noiseShift;
        if (shift == 0 || shift >= (1u << 17)) leftRange = true;
        if (shift == 1) firstReturn = step;
    }
    EXPECT_FALSE(leftRange);
    EXPECT_EQ(firstReturn, period);
}

}  // namespace
