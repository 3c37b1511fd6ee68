// Drives a YMData the way the expansion bus does: a select cycle on the
// register port, then a data cycle. Tests check the record's state directly.
#ifndef DUOSLOT_TESTS_SOUND_YMBUS_H
#define DUOSLOT_TESTS_SOUND_YMBUS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sound/YMZ294.h"

struct YMBus {
    YMData ym{};

    YMBus() { YMInit(&ym); }

    void Select(uint8_t r) { YMAccess(&ym, &r, kYMBusSelect); }
    void Data(uint8_t v) { YMAccess(&ym, &v, kYMBusWrite); }
    void Write(uint8_t r, uint8_t v) {
        Select(r);
        Data(v);
    }
    // Reads into a byte preset to `preset`, so an untouched byte shows.
    uint8_t Read(uint8_t r, uint8_t preset = 0xA5) {
        Select(r);
        uint8_t v = preset;
        YMAccess(&ym, &v, kYMBusRead);
        return v;
    }
    void SetTonePeriod(int channel, uint32_t period) {
        Write(static_cast<uint8_t>(2 * channel), period & 0xFF);
        Write(static_cast<uint8_t>(2 * channel + 1), (period >> 8) & 0x0F);
    }
    void SetEnvelopePeriod(uint32_t period) {
        Write(11, period & 0xFF);
        Write(12, (period >> 8) & 0xFF);
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) YMTick(&ym);
    }
};

// Field-by-field, so padding bytes never decide.
inline void ExpectSameState(const YMData& a, const YMData& b) {
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(a.level[c], b.level[c]);
        EXPECT_EQ(a.tone[c].tonePeriod, b.tone[c].tonePeriod);
        EXPECT_EQ(a.tone[c].toneLimit, b.tone[c].toneLimit);
        EXPECT_EQ(a.amplitude[c], b.amplitude[c]);
        EXPECT_EQ(a.toneCounter[c], b.toneCounter[c]);
        EXPECT_EQ(a.toneOutput[c], b.toneOutput[c]);
    }
    EXPECT_EQ(0, std::memcmp(a.registers, b.registers, sizeof a.registers));
    EXPECT_EQ(a.selectedRegister, b.selectedRegister);
    EXPECT_EQ(a.noisePeriod, b.noisePeriod);
    EXPECT_EQ(a.mixer, b.mixer);
    EXPECT_EQ(a.envelopeLevel, b.envelopeLevel);
    EXPECT_EQ(a.envelopePeriod, b.envelopePeriod);
    EXPECT_EQ(a.envelopeShape, b.envelopeShape);
    EXPECT_EQ(a.envelopeRising, b.envelopeRising);
    EXPECT_EQ(a.envelopeHeld, b.envelopeHeld);
    EXPECT_EQ(a.noiseCounter, b.noiseCounter);
    EXPECT_EQ(a.envelopeCounter, b.envelopeCounter);
    EXPECT_EQ(a.envelopeStep, b.envelopeStep);
    EXPECT_EQ(a.noiseOutput, b.noiseOutput);
    EXPECT_EQ(a.noiseShift, b.noiseShift);
}

#endif
