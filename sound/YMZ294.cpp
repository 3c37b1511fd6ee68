#include "sound/YMZ294.h"

#include <cstring>

const uint32_t VolumesBase[16] = {
    0,    231,   695,   1158,  2084,  2779,  4168,  6716,
    8105, 13200, 18294, 24315, 32189, 40757, 52799, 65535,
};

namespace {

// Bits 0 and 1 of the bus mode: bit 1 is the write strobe, bit 0 picks the
// register port (address) over the data port.
enum BusMode : uint8_t {
    kBusIdle = 0,
    kBusRead = 1,
    kBusWrite = 2,
    kBusSelect = 3,
};

enum Register : uint8_t {
    kRegToneLowA = 0,  // low/high pairs for A, B, C at 0..5
    kRegToneHighC = 5,
    kRegNoisePeriod = 6,
    kRegMixer = 7,
    kRegAmplitudeA = 8,
    kRegAmplitudeC = 10,
    kRegEnvelopeLow = 11,
    kRegEnvelopeHigh = 12,
    kRegEnvelopeShape = 13,
    kRegisterCount = 14,  // 14 and 15 are the chip's I/O ports, not emulated
};

// What each register keeps of the byte written to it.
constexpr uint8_t kRegisterMask[kRegisterCount] = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F,  // tone periods A, B, C: 12 bits
    0x1F,                                // noise period
    0xFF,                                // mixer, bits 6 and 7 kept but unused
    0x1F, 0x1F, 0x1F,                    // amplitudes: 4-bit level + envelope mode
    0xFF, 0xFF,                          // envelope period
    0x0F,                                // envelope shape
};

enum EnvelopeShapeBit : uint8_t {
    kShapeHold = 0x01,
    kShapeAlternate = 0x02,
    kShapeAttack = 0x04,
    kShapeContinue = 0x08,
};

constexpr uint8_t kAmplitudeEnvelope = 0x10;  // amplitude bit 4: follow the envelope
constexpr uint8_t kLevelMax = 15;
constexpr uint32_t kStepsPerCycle = 16;

// The noise shift register taps: the 17-bit register shifts right and takes
// this value in when a 1 drops out of bit 0.
constexpr uint32_t kNoiseFeedback = 0x12000;

// What the envelope does when a cycle of sixteen steps ends. Indexed by the
// shape's continue, alternate and hold bits with the direction the cycle ran
// in placed where the attack bit sits (the attack bit only matters when the
// shape is written), so bit 3 continue, bit 2 rising, bit 1 alternate, bit 0
// hold.
struct EnvelopeEnd {
    uint8_t keepLevel;  // 0x0F: the level stays; 0: it becomes `level`
    uint8_t level;
    uint8_t held;
    uint8_t rising;
};

constexpr uint8_t kKeep = 0x0F;
constexpr uint8_t kSet = 0x00;

constexpr EnvelopeEnd kEnvelopeEnd[16] = {
    // Without continue every shape stops at 0, whichever way it ran.
    {kSet, 0, 1, 0},
    {kSet, 0, 1, 0},
    {kSet, 0, 1, 0},
    {kSet, 0, 1, 0},
    {kSet, 0, 1, 1},
    {kSet, 0, 1, 1},
    {kSet, 0, 1, 1},
    {kSet, 0, 1, 1},
    // Continue, having run down.
    {kSet, kLevelMax, 0, 0},  // saw: the falling ramp starts again from the top
    {kSet, 0, 1, 0},          // hold: stays at the bottom
    {kKeep, 0, 0, 1},         // alternate: turns and climbs back from 0
    {kSet, kLevelMax, 1, 1},  // alternate + hold: jumps to the top and stays
    // Continue, having run up.
    {kSet, 0, 0, 1},          // saw: the rising ramp starts again from the bottom
    {kSet, kLevelMax, 1, 1},  // hold: stays at the top
    {kKeep, 0, 0, 0},         // alternate: turns and falls back from 15
    {kSet, 0, 1, 0},          // alternate + hold: drops to the bottom and stays
};

constexpr uint8_t kEnvelopeEndShapeBits = kShapeContinue | kShapeAlternate | kShapeHold;
constexpr int kEnvelopeEndRisingShift = 2;  // the attack bit's place

void StepEnvelope(YMData* ym) {
    const uint32_t step = ym->envelopeStep + 1;
    if (step < kStepsPerCycle) {
        ym->envelopeStep = step;
        ym->envelopeLevel = (ym->envelopeLevel + (ym->envelopeRising ? 1 : -1)) & kLevelMax;
        return;
    }
    ym->envelopeStep = 0;
    const EnvelopeEnd& end =
        kEnvelopeEnd[(ym->envelopeShape & kEnvelopeEndShapeBits) |
                     ((ym->envelopeRising ? 1u : 0u) << kEnvelopeEndRisingShift)];
    ym->envelopeLevel = (ym->envelopeLevel & end.keepLevel) | end.level;
    ym->envelopeHeld = end.held;
    ym->envelopeRising = end.rising;
}

void RestartEnvelope(YMData* ym, uint8_t shape) {
    ym->envelopeShape = shape;
    const bool attack = shape & kShapeAttack;
    ym->envelopeRising = attack ? 1 : 0;
    ym->envelopeLevel = attack ? 0 : kLevelMax;
    ym->envelopeHeld = 0;
    ym->envelopeCounter = 0;
    ym->envelopeStep = 0;
}

void WriteRegister(YMData* ym, uint8_t r, uint8_t v) {
    if (r < kRegisterCount) {
        const uint8_t masked = v & kRegisterMask[r];
        ym->registers[r] = masked;
        if (r <= kRegToneHighC) {
            // Built on the period the channel has now, not on the register
            // file, so a period raised to 1 by the zero rule keeps that 1.
            YMTone& tone = ym->tone[r >> 1];
            if (r & 1) {
                tone.tonePeriod = (tone.tonePeriod & 0x0FF) | (uint32_t{masked} << 8);
            } else {
                tone.tonePeriod = (tone.tonePeriod & 0xF00) | masked;
            }
            tone.toneLimit = tone.tonePeriod;
        } else if (r >= kRegAmplitudeA && r <= kRegAmplitudeC) {
            ym->amplitude[r - kRegAmplitudeA] = masked;
        } else {
            switch (r) {
                case kRegNoisePeriod:
                    // Only a written 0 counts as 0: 0x20 leaves period 0,
                    // which steps on every tick just as 1 does.
                    ym->noisePeriod = v == 0 ? 1 : masked;
                    break;
                case kRegMixer:
                    ym->mixer = v;
                    break;
                case kRegEnvelopeLow:
                    ym->envelopePeriod = uint32_t{ym->registers[kRegEnvelopeHigh]} << 8 | v;
                    break;
                case kRegEnvelopeHigh:
                    ym->envelopePeriod = uint32_t{v} << 8 | ym->registers[kRegEnvelopeLow];
                    break;
                case kRegEnvelopeShape:
                    RestartEnvelope(ym, masked);
                    break;
                default:
                    break;
            }
        }
    }
    // Every period a counter is compared with stays above 0, whatever was
    // selected. The envelope's 4 is rebuilt away by the next period write.
    if (ym->envelopePeriod == 0) ym->envelopePeriod = 4;
    for (YMTone& tone : ym->tone) {
        if (tone.tonePeriod == 0) {
            tone.tonePeriod = 1;
            tone.toneLimit = 1;
        }
    }
}

void ReadRegister(const YMData* ym, uint8_t r, uint8_t* data) {
    if (r < kRegEnvelopeShape) {
        *data = ym->registers[r];
    } else if (r == kRegEnvelopeShape) {
        *data = ym->envelopeShape;
    }
}

}  // namespace

void YMInit(YMData* ym) {
    YMReset(ym);
}

void YMReset(YMData* ym) {
    std::memset(ym, 0, sizeof *ym);
    for (YMTone& tone : ym->tone) {
        tone.tonePeriod = 1;
        tone.toneLimit = 1;
    }
    ym->noisePeriod = 16;
    ym->mixer = 0xFF;
    ym->envelopePeriod = 16;
    for (uint8_t& output : ym->toneOutput) output = 1;
    ym->noiseOutput = 1;
    ym->noiseShift = 1;
}

void YMAccess(YMData* ym, uint8_t* data, uint8_t busMode) {
    switch (busMode & 3) {
        case kBusSelect:
            ym->selectedRegister = *data;
            break;
        case kBusWrite:
            WriteRegister(ym, ym->selectedRegister, *data);
            break;
        case kBusRead:
            ReadRegister(ym, ym->selectedRegister, data);
            break;
        case kBusIdle:
            break;
    }
}

void YMTick(YMData* ym) {
    for (int c = 0; c < 3; ++c) {
        const uint32_t count = ym->toneCounter[c] + 1;
        const bool flip = count >= ym->tone[c].toneLimit;
        ym->toneCounter[c] = flip ? 0 : count;
        ym->toneOutput[c] ^= flip;
    }

    // Only an odd count steps: an even count at or past the period waits one
    // more tick, so periods 2k and 2k + 1 step alike.
    uint32_t noiseCount = ym->noiseCounter + 1;
    if (noiseCount >= ym->noisePeriod && (noiseCount & 1)) {
        noiseCount = 0;
        const uint32_t shift = ym->noiseShift;
        ym->noiseOutput ^= (shift ^ (shift >> 1)) & 1;
        ym->noiseShift = (shift >> 1) ^ (-(shift & 1) & kNoiseFeedback);
    }
    ym->noiseCounter = noiseCount;

    if (ym->envelopeCounter < 2 * ym->envelopePeriod) {
        ++ym->envelopeCounter;
    } else {
        // A step event; the counter restarts at 1, not 0, so every step after
        // the first lasts exactly 2 * E ticks. A held envelope keeps counting.
        ym->envelopeCounter = 1;
        if (!ym->envelopeHeld) StepEnvelope(ym);
    }

    // A set mixer bit switches its source off, which holds that input of the
    // channel's gate open.
    const uint32_t mixer = ym->mixer;
    const uint32_t tones = ym->toneOutput[0] | ym->toneOutput[1] << 1 | ym->toneOutput[2] << 2;
    const uint32_t noises = -uint32_t{ym->noiseOutput} & 7;
    const uint32_t open = (tones | mixer) & (noises | mixer >> 3);
    for (int c = 0; c < 3; ++c) {
        const uint32_t amplitude = ym->amplitude[c];
        // VolumesBase[0] is silence, so a closed gate is just index 0.
        const uint32_t index = (amplitude & kAmplitudeEnvelope) ? ym->envelopeLevel
                               : (open >> c) & 1                ? amplitude
                                                                : 0;
        ym->level[c] = static_cast<uint16_t>(VolumesBase[index]);
    }
}
