// Envelope generator: the level sequence of every shape and the step timing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "YMBus.h"
#include "sound/YMZ294.h"

namespace {

// Drives the envelope with register writes and ticks and compares it with level lists the tests
// build themselves. Expected turns a ShapeRow into such a list from the ramps of RampLevels, and
// SampledLevels turns channel 0's output back into table indexes. The two line up only if
// EnvelopeMode has opened that channel and the sampling period equals the envelope period in
// force. The shape tests write register 13 last, because that write restarts the cycle from count
// 0. The timing and hold tests read the envelope fields directly.
enum class Ramp { kDown, kUp };
enum class Then { kRepeat, kAlternate, kHold };

// One shape as a listener hears it: the first ramp, then what follows it.
struct ShapeRow {
    uint8_t shape;
    Ramp first;
    Then then;
    // Read only for kHold. It can differ from the end of the ramp: shape 11 falls to 0 and then
    // holds 15.
    int heldLevel;
};

std::vector<int> RampLevels(Ramp ramp) {
    std::vector<int> levels;
    for (int i = 0; i < 16; ++i) levels.push_back(ramp == Ramp::kUp ? i : 15 - i);
    return levels;
}

// Ramps are appended whole, so a repeating list overshoots and is cut at the end: 53 steps take
// four ramps, 64 levels, and 11 are dropped.
std::vector<int> Expected(const ShapeRow& row, size_t steps) {
    std::vector<int> levels;
    Ramp ramp = row.first;
    while (levels.size() < steps) {
        if (!levels.empty() && row.then == Then::kHold) {
            levels.push_back(row.heldLevel);
            continue;
        }
        for (int level : RampLevels(ramp)) levels.push_back(level);
        // Each ramp includes both its end levels, so a turn gives 0, 0 or 15, 15.
        if (row.then == Then::kAlternate) ramp = ramp == Ramp::kUp ? Ramp::kDown : Ramp::kUp;
    }
    levels.resize(steps);
    return levels;
}

// The channel's output, one sample per envelope step of 2 * period ticks,
// starting with the value shown right after the register-13 write.
std::vector<int> SampledLevels(YMBus& bus, uint32_t period, size_t steps) {
    std::vector<int> levels;
    // With period E the steps fall on ticks 2E + 1, 4E + 1 and so on. Sample i is taken after tick
    // 1 + 2E * i and so sees exactly i steps.
    bus.Tick();
    for (size_t i = 0; i < steps; ++i) {
        // An output outside the table stays -1, which no expected list contains, so it cannot pass
        // for a level.
        int index = -1;
        for (int l = 0; l < 16; ++l) {
            if (VolumesBase[l] == bus.ym.level[0]) index = l;
        }
        levels.push_back(index);
        bus.Tick(static_cast<int>(2 * period));
    }
    return levels;
}

// "length differs" means that one list is the beginning of the other.
std::string FirstMismatch(const std::vector<int>& expected, const std::vector<int>& actual) {
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            return "step " + std::to_string(i) + ": expected level " + std::to_string(expected[i]) +
                   ", got " + std::to_string(actual[i]);
        }
    }
    return expected.size() == actual.size() ? "none" : "length differs";
}

void EnvelopeMode(YMBus& bus) {
    // Bit 4 puts channel 0 on the envelope. The 0xFF below turns tone and noise off in the mixer,
    // which keeps the gate open, so the output is the bare envelope level.
    bus.Write(8, 0x10);
    bus.Write(7, 0xFF);
}

TEST(YMTickEnvelope, EveryShapeFollowsItsLevelSequence) {
    const ShapeRow rows[] = {
        {0, Ramp::kDown, Then::kHold, 0},       {1, Ramp::kDown, Then::kHold, 0},
        {2, Ramp::kDown, Then::kHold, 0},       {3, Ramp::kDown, Then::kHold, 0},
        {4, Ramp::kUp, Then::kHold, 0},         {5, Ramp::kUp, Then::kHold, 0},
        {6, Ramp::kUp, Then::kHold, 0},         {7, Ramp::kUp, Then::kHold, 0},
        {8, Ramp::kDown, Then::kRepeat, 0},     {9, Ramp::kDown, Then::kHold, 0},
        {10, Ramp::kDown, Then::kAlternate, 0}, {11, Ramp::kDown, Then::kHold, 15},
        {12, Ramp::kUp, Then::kRepeat, 0},      {13, Ramp::kUp, Then::kHold, 15},
        {14, Ramp::kUp, Then::kAlternate, 0},   {15, Ramp::kUp, Then::kHold, 0},
    };
    const size_t steps = 16 * 3 + 5;
    for (uint32_t period : {1u, 3u}) {
        for (const ShapeRow& row : rows) {
            YMBus bus;
            EnvelopeMode(bus);
            bus.SetEnvelopePeriod(period);
            bus.Write(13, row.shape);
            const std::vector<int> expected = Expected(row, steps);
            const std::vector<int> actual = SampledLevels(bus, period, steps);
            EXPECT_EQ(actual, expected)
                << "shape " << int{row.shape} << ", period " << period << ", first mismatch at "
                << FirstMismatch(expected, actual);
        }
    }
}

TEST(YMTickEnvelope, TriangleShowsTheTurningLevelsForTwoSteps) {
    YMBus bus;
    EnvelopeMode(bus);
    bus.SetEnvelopePeriod(1);
    bus.Write(13, 10);
    // The turns lie between samples 15 and 16 and between 31 and 32, so 34 samples reach one past
    // the second turn.
    const std::vector<int> levels = SampledLevels(bus, 1, 34);
    EXPECT_EQ(std::vector<int>(levels.begin() + 14, levels.begin() + 18),
              (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<int>(levels.begin() + 30, levels.begin() + 34),
              (std::vector<int>{14, 15, 15, 14}));
}

TEST(YMTickEnvelope, AttackBitDoesNotChangeWhereShapesWithoutContinueEnd) {
    for (uint8_t shape = 0; shape < 8; ++shape) {
        YMBus bus;
        bus.SetEnvelopePeriod(1);
        bus.Write(13, shape);
        // At period 1 the steps come on ticks 3, 5, 7 and so on, so the sixteenth, which ends the
        // cycle, is on tick 33. Shapes 4 to 7 drop from 15 to 0 there.
        bus.Tick(2 * 16 + 1);
        EXPECT_EQ(bus.ym.envelopeLevel, 0) << "shape " << int{shape};
        EXPECT_EQ(bus.ym.envelopeHeld, 1) << "shape " << int{shape};
    }
}

struct TimingRow {
    const char* name;
    bool writePeriod;
    uint32_t period;
    int firstChange;
    int interval;
};

TEST(YMTickEnvelope, StepsComeOnTick2EPlus1ThenEvery2E) {
    const TimingRow rows[] = {
        {"E = 1", true, 1, 3, 2},           {"E = 2", true, 2, 5, 4},
        {"E = 3", true, 3, 7, 6},           {"E written 0 is 4", true, 0, 9, 8},
        {"reset E = 16", false, 0, 33, 32},
    };
    for (const TimingRow& row : rows) {
        SCOPED_TRACE(row.name);
        YMBus bus;
        if (row.writePeriod) bus.SetEnvelopePeriod(row.period);
        bus.Write(13, 0x0C);  // rising saw: every step event changes the level
        std::vector<int> changes;
        const size_t count = 40;
        // The tick limit matters only if the envelope stops moving: the slowest row needs 33 + 39
        // * 32 = 1281 ticks.
        for (int t = 1; changes.size() < count && t < 100000; ++t) {
            const uint8_t before = bus.ym.envelopeLevel;
            bus.Tick();
            if (bus.ym.envelopeLevel != before) changes.push_back(t);
        }
        std::vector<int> expected;
        for (size_t i = 0; i < count; ++i) {
            expected.push_back(row.firstChange + static_cast<int>(i) * row.interval);
        }
        EXPECT_EQ(changes, expected);
    }
}

TEST(YMTickEnvelope, LoweredPeriodBelowTheCountStepsOnTheNextTick) {
    YMBus bus;
    bus.Write(13, 0x0C);
    // The reset period 16 puts the first step on tick 33, so 20 ticks bring none.
    bus.Tick(20);
    ASSERT_EQ(bus.ym.envelopeLevel, 0);
    bus.SetEnvelopePeriod(2);
    // The count of 20 is already past the new limit of 4, so this tick steps and starts the count
    // again at 1.
    bus.Tick();
    EXPECT_EQ(bus.ym.envelopeLevel, 1);
    EXPECT_EQ(bus.ym.envelopeCounter, 1u);
    bus.Tick(4);
    EXPECT_EQ(bus.ym.envelopeLevel, 2);
}

TEST(YMTickEnvelope, HeldEnvelopeKeepsItsLevelWhileItsCounterRuns) {
    YMBus bus;
    bus.SetEnvelopePeriod(2);
    bus.Write(13, 13);
    bus.Tick(2 * 2 * 16 + 1);
    ASSERT_EQ(bus.ym.envelopeHeld, 1);
    std::vector<uint32_t> counters;
    for (int t = 0; t < 8; ++t) {
        bus.Tick();
        EXPECT_EQ(bus.ym.envelopeLevel, 15);
        counters.push_back(bus.ym.envelopeCounter);
    }
    EXPECT_EQ(counters, (std::vector<uint32_t>{2, 3, 4, 1, 2, 3, 4, 1}));
}

// Before register 13 is first written the envelope runs from the reset state:
// level 0 falling, not held.
std::vector<int> ResetCycle() {
    // The first step down from 0 wraps to 15, so this 0 is the starting level and not part of the
    // ramp.
    std::vector<int> levels = {0};
    for (int l = 15; l >= 1; --l) levels.push_back(l);
    for (int i = 0; i < 5; ++i) levels.push_back(0);
    return levels;
}

TEST(YMTickEnvelope, AfterInitTheEnvelopeRunsOneFallingCycleThenHolds) {
    YMBus bus;
    EnvelopeMode(bus);
    const std::vector<int> expected = ResetCycle();
    // 16 has to be the reset period, since nothing here writes registers 11 and 12.
    const std::vector<int> actual = SampledLevels(bus, 16, expected.size());
    EXPECT_EQ(actual, expected) << FirstMismatch(expected, actual);
    EXPECT_EQ(bus.ym.envelopeHeld, 1);
}

TEST(YMTickEnvelope, AfterResetTheEnvelopeFallsEvenIfItRoseBefore) {
    YMBus bus;
    bus.Write(13, 0x0E);
    bus.Tick(50);
    ASSERT_EQ(bus.ym.envelopeRising, 1);
    YMReset(&bus.ym);
    // YMReset sets the amplitude back to 0, so the channel must be put on the envelope after it,
    // or every sample would be 0.
    EnvelopeMode(bus);
    const std::vector<int> expected = ResetCycle();
    const std::vector<int> actual = SampledLevels(bus, 16, expected.size());
    EXPECT_EQ(actual, expected) << FirstMismatch(expected, actual);
}

}  // namespace
