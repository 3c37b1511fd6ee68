// A test oracle: the sound generator as plainly as it can be written, one
// step after another (the envelope's end-of-cycle table with its "keep the
// level" column included, the mixer's gate applied to the envelope level as
// to a fixed one), with nothing worked out ahead on register writes. The differential test runs it
// beside YMData on the same bus traffic and requires the same state after every cycle and every
// tick. It is never linked into the module.
#ifndef DUOSLOT_TESTS_SOUND_REFERENCEYM_H
#define DUOSLOT_TESTS_SOUND_REFERENCEYM_H

#include <cstdint>

namespace reference {

struct Tone {
    uint32_t tonePeriod;
    uint32_t toneLimit;
};

// The fields of YMData that the register and tick rules define, no more.
struct YM {
    uint16_t level[3];
    uint8_t registers[16];
    uint8_t selectedRegister;
    Tone tone[3];
    uint32_t noisePeriod;
    uint32_t mixer;
    uint8_t amplitude[3];
    uint8_t envelopeLevel;
    uint32_t envelopePeriod;
    uint8_t envelopeShape;
    uint8_t envelopeRising;
    uint8_t envelopeHeld;
    uint32_t toneCounter[3];
    uint32_t noiseCounter;
    uint32_t envelopeCounter;
    uint32_t envelopeStep;
    uint8_t toneOutput[3];
    uint8_t noiseOutput;
    uint32_t noiseShift;
};

void Reset(YM* ym);
void Access(YM* ym, uint8_t* data, uint8_t busMode);
void Tick(YM* ym);

}  // namespace reference

#endif
