// Mixer and output levels: the gate of tone and noise per channel, which
// decides for a channel on the envelope as for one at a fixed level, and the
// output table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "YMBus.h"
#include "sound/YMZ294.h"

namespace {

TEST(YMTickMixer, FixedAmplitudesGiveTheOutputTable) {
    const uint16_t expected[16] = {0,    231,   695,   1158,  2084,  2779,  4168,  6716,
                                   8105, 13200, 18294, 24315, 32189, 40757, 52799, 65535};
    for (uint8_t amplitude = 0; amplitude < 16; ++amplitude) {
        YMBus bus;
        bus.Write(8, amplitude);
        bus.Write(9, 15 - amplitude);
        bus.Write(10, amplitude | 0x20);  // bit 5 is masked away
        bus.Tick();
        EXPECT_EQ(bus.ym.level[0], expected[amplitude]) << "amplitude " << int{amplitude};
        EXPECT_EQ(bus.ym.level[1], expected[15 - amplitude]) << "amplitude " << 15 - amplitude;
        EXPECT_EQ(bus.ym.level[2], expected[amplitude]) << "amplitude " << int{amplitude};
    }
}

TEST(YMTickMixer, ResetStateIsSilentOnEveryTick) {
    YMBus bus;
    for (int t = 0; t < 100; ++t) {
        bus.Tick();
        for (int c = 0; c < 3; ++c) ASSERT_EQ(bus.ym.level[c], 0) << "tick " << t;
    }
}

struct GateRow {
    uint8_t tone;   // toneOutput of the channel
    uint8_t noise;  // noiseOutput
    bool toneOff;   // mixer tone-off bit of the channel
    bool noiseOff;  // mixer noise-off bit of the channel
    bool open;
};

// The gate's inputs cannot be set from the bus without running the
// generators for a long time, so this table places the outputs directly and
// then ticks once with periods long enough that nothing moves.
TEST(YMTickMixer, GateTruthTableForFixedAndEnvelopeLevels) {
    const GateRow rows[] = {
        {0, 0, false, false, false}, {0, 1, false, false, false}, {1, 0, false, false, false},
        {1, 1, false, false, true},  {0, 0, true, false, false},  {0, 1, true, false, true},
        {1, 0, true, false, false},  {1, 1, true, false, true},   {0, 0, false, true, false},
        {0, 1, false, true, false},  {1, 0, false, true, true},   {1, 1, false, true, true},
        {0, 0, true, true, true},    {0, 1, true, true, true},    {1, 0, true, true, true},
        {1, 1, true, true, true},
    };
    const uint8_t fixedAmplitude = 9;
    for (int channel = 0; channel < 3; ++channel) {
        for (bool envelope : {false, true}) {
            for (const GateRow& row : rows) {
                SCOPED_TRACE(testing::Message()
                             << "channel " << channel << (envelope ? " envelope" : " fixed")
                             << " tone " << int{row.tone} << " noise " << int{row.noise}
                             << " toneOff " << row.toneOff << " noiseOff " << row.noiseOff);
                YMBus bus;
                // The other channels get the opposite settings, so a mixer bit
                // or output taken from the wrong channel shows.
                uint8_t mixer = 0;
                for (int c = 0; c < 3; ++c) {
                    const bool self = c == channel;
                    if (row.toneOff == self) mixer |= 0x01 << c;
                    if (row.noiseOff == self) mixer |= 0x08 << c;
                    bus.SetTonePeriod(c, 4095);
                    bus.Write(static_cast<uint8_t>(8 + c),
                              envelope ? 0x10 | fixedAmplitude : fixedAmplitude);
                }
                bus.Write(7, mixer);
                bus.Write(6, 31);
                bus.Write(13, 0x00);  // level 15, first step far away
                for (int c = 0; c < 3; ++c) {
                    bus.ym.toneOutput[c] = c == channel ? row.tone : 1 - row.tone;
                }
                bus.ym.noiseOutput = row.noise;

                bus.Tick();
                const uint16_t expected =
                    row.open ? VolumesBase[envelope ? 15 : fixedAmplitude] : 0;
                EXPECT_EQ(bus.ym.level[channel], expected);
            }
        }
    }
}

TEST(YMTickMixer, ToneOnNoiseOffFollowsTheToneOutput) {
    YMBus bus;
    bus.Write(7, 0xFE);  // tone A on
    bus.Write(8, 15);
    bus.SetTonePeriod(0, 2);
    std::vector<int> levels;
    for (int t = 0; t < 8; ++t) {
        bus.Tick();
        levels.push_back(bus.ym.level[0]);
    }
    EXPECT_EQ(levels, (std::vector<int>{65535, 0, 0, 65535, 65535, 0, 0, 65535}));
}

TEST(YMTickMixer, NoiseOnToneOffFollowsTheNoiseOutput) {
    YMBus bus;
    bus.Write(7, 0xEF);  // noise B on
    bus.Write(9, 15);
    bus.Write(6, 1);
    for (int t = 0; t < 40; ++t) {
        bus.Tick();
        EXPECT_EQ(bus.ym.level[1], bus.ym.noiseOutput ? 65535 : 0) << "tick " << t;
        EXPECT_EQ(bus.ym.level[0], 0);
    }
}

TEST(YMTickMixer, EnvelopeModeGoesThroughTheToneGate) {
    YMBus bus;
    bus.Write(7, 0xF8);  // all three tones on, period 1: a flip on every tick
    bus.Write(8, 0x10);
    bus.Write(9, 0x1F);
    bus.Write(10, 0x0F);
    bus.Write(13, 0x00);  // level 15, first step far away
    for (int t = 0; t < 6; ++t) {
        bus.Tick();
        SCOPED_TRACE(testing::Message() << "tick " << t);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bus.ym.level[c], bus.ym.toneOutput[c] ? 65535 : 0) << "channel " << c;
    }
}

// A tone at level 15 is a square wave, and so is the same tone with the
// envelope held at 15: the envelope replaces the level, not the tone.
TEST(YMTickMixer, AToneOnAnEnvelopeHeldAtFifteenIsTheSameSquareWave) {
    YMBus bus;
    bus.Write(7, 0xFC);  // tones A and B on
    bus.SetTonePeriod(0, 3);
    bus.SetTonePeriod(1, 3);
    bus.Write(8, 15);
    bus.Write(9, 0x10);
    bus.SetEnvelopePeriod(1);
    bus.Write(13, 13);  // rises to 15 and holds there
    bus.Tick(2 * 16 + 1);
    ASSERT_EQ(bus.ym.envelopeHeld, 1);
    ASSERT_EQ(bus.ym.envelopeLevel, 15);
    std::vector<int> fixed, enveloped;
    for (int t = 0; t < 12; ++t) {
        bus.Tick();
        fixed.push_back(bus.ym.level[0]);
        enveloped.push_back(bus.ym.level[1]);
    }
    EXPECT_EQ(enveloped, fixed);
    EXPECT_NE(std::count(fixed.begin(), fixed.end(), 0), 0) << "no square wave";
    EXPECT_NE(std::count(fixed.begin(), fixed.end(), 65535), 0) << "no square wave";
}

}  // namespace
