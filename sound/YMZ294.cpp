#include "sound/YMZ294.h"

#include <cstddef>
#include <cstring>

const uint32_t VolumesBase[16] = {
    0,    231,   695,   1158,  2084,  2779,  4168,  6716,
    8105, 13200, 18294, 24315, 32189, 40757, 52799, 65535,
};

namespace {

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
//
// Every cycle starts at 15 falling or at 0 rising (a register-13 write, a
// restarted ramp, the turn of an alternating shape) and takes fifteen steps,
// so it ends at 0 having run down and at 15 having run up. An alternating
// shape that turns keeps that level, which the table therefore gives as the
// level to set. The one cycle that starts elsewhere, the first after a
// reset, has shape 0 and stops at 0 whatever its level.
struct EnvelopeEnd {
    uint8_t level;
    uint8_t held;
    uint8_t rising;
};

constexpr EnvelopeEnd kEnvelopeEnd[16] = {
    // Without continue every shape stops at 0, whichever way it ran.
    {0, 1, 0},
    {0, 1, 0},
    {0, 1, 0},
    {0, 1, 0},
    {0, 1, 1},
    {0, 1, 1},
    {0, 1, 1},
    {0, 1, 1},
    // Continue, having run down.
    {kLevelMax, 0, 0},  // saw: the falling ramp starts again from the top
    {0, 1, 0},          // hold: stays at the bottom
    {0, 0, 1},          // alternate: turns at the bottom and climbs back
    {kLevelMax, 1, 1},  // alternate + hold: jumps to the top and stays
    // Continue, having run up.
    {0, 0, 1},          // saw: the rising ramp starts again from the bottom
    {kLevelMax, 1, 1},  // hold: stays at the top
    {kLevelMax, 0, 0},  // alternate: turns at the top and falls back
    {0, 1, 0},          // alternate + hold: drops to the bottom and stays
};

constexpr uint8_t kEnvelopeEndShapeBits = kShapeContinue | kShapeAlternate | kShapeHold;
constexpr int kEnvelopeEndRisingShift = 2;  // the attack bit's place

// gateLanes is indexed by the four outputs: bit c the tone output of
// channel c, bit 3 the noise output.
constexpr uint32_t kNoiseBit = 8;

constexpr uint64_t kLane = 0xFFFF;
constexpr int kLaneBits = 16;
constexpr uint64_t kEveryLane = 0x0000000100010001;  // times a level: the level in all three

void UpdateEnvelopeLevels(YMData* ym) {
    const uint64_t envelope = VolumesBase[ym->envelopeLevel] * kEveryLane;
    ym->openLevels = (ym->openLevels & ~ym->envelopeLanes) | (envelope & ym->envelopeLanes);
}

// Channel c's lane of the level words, after a write of its amplitude.
void UpdateLevel(YMData* ym, int c) {
    const uint32_t amplitude = ym->amplitude[c];
    const uint64_t lane = kLane << (kLaneBits * c);
    if (amplitude & kAmplitudeEnvelope) {
        ym->envelopeLanes |= lane;
    } else {
        ym->envelopeLanes &= ~lane;
        ym->openLevels = (ym->openLevels & ~lane) | uint64_t{VolumesBase[amplitude]}
                                                        << (kLaneBits * c);
    }
    UpdateEnvelopeLevels(ym);
}

// Channel c's lane of gateLanes, after a write of the mixer. A set mixer
// bit switches its source off, which holds that input of the channel's gate
// open. The gate decides for an enveloped channel as for a fixed level: the
// envelope only replaces the level, so a tone on the envelope is a tone.
void UpdateGate(YMData* ym, int c) {
    const uint64_t lane = kLane << (kLaneBits * c);
    const bool toneOff = ym->mixer >> c & 1;
    const bool noiseOff = ym->mixer >> (3 + c) & 1;
    for (uint32_t outputs = 0; outputs < 16; ++outputs) {
        const bool open = ((outputs >> c & 1) || toneOff) && ((outputs & kNoiseBit) || noiseOff);
        ym->gateLanes[outputs] = (ym->gateLanes[outputs] & ~lane) | (open ? lane : 0);
    }
}

__attribute__((noinline)) void StepEnvelope(YMData* ym) {
    const uint32_t step = ym->envelopeStep + 1;
    if (step < kStepsPerCycle) {
        ym->envelopeStep = step;
        ym->envelopeLevel = (ym->envelopeLevel + (ym->envelopeRising ? 1 : -1)) & kLevelMax;
    } else {
        ym->envelopeStep = 0;
        const EnvelopeEnd& end =
            kEnvelopeEnd[(ym->envelopeShape & kEnvelopeEndShapeBits) |
                         ((ym->envelopeRising ? 1u : 0u) << kEnvelopeEndRisingShift)];
        ym->envelopeLevel = end.level;
        ym->envelopeHeld = end.held;
        ym->envelopeRising = end.rising;
    }
    UpdateEnvelopeLevels(ym);
}

// The four outputs, toneOutput[0..2] and noiseOutput, lie side by side in
// the record. A tick reads them as one word, flips in a register what flips
// and stores the word once, so that no load waits on byte stores of its own.
// A multiply gathers bit 0 of each byte into bits 24 to 27 (no two partial
// products meet there): gateLanes' index, in the same order on either byte
// order.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int OutputShift(int i) {
    return 8 * (3 - i);
}
constexpr uint32_t kGatherOutputs = 0x08040201;
#else
constexpr int OutputShift(int i) {
    return 8 * i;
}
constexpr uint32_t kGatherOutputs = 0x01020408;
#endif
constexpr int kGatherShift = 24;

uint8_t* Outputs(YMData* ym) {
    static_assert(offsetof(YMData, noiseOutput) == offsetof(YMData, toneOutput) + 3,
                  "the four outputs are read as one word");
    return reinterpret_cast<uint8_t*>(ym) + offsetof(YMData, toneOutput);
}

// Written out for each channel rather than looped over, which the compiler
// would not unroll at -O2. Returns 1 when the output is to flip.
inline uint32_t StepTone(YMData* ym, int c) {
    const uint32_t count = ym->toneCounter[c] + 1;
    const uint32_t flip = count >= ym->tone[c].toneLimit;
    ym->toneCounter[c] = flip ? 0 : count;
    return flip;
}

// Inline: with noise period 0 or 1, as drums use it, this runs on every tick.
// Returns 1 when the output is to flip.
inline uint32_t StepNoise(YMData* ym) {
    ym->noiseCounter = 0;
    const uint32_t shift = ym->noiseShift;
    ym->noiseShift = (shift >> 1) ^ (-(shift & 1) & kNoiseFeedback);
    return (shift ^ (shift >> 1)) & 1;
}

void RestartEnvelope(YMData* ym, uint8_t shape) {
    ym->envelopeShape = shape;
    const bool attack = shape & kShapeAttack;
    ym->envelopeRising = attack ? 1 : 0;
    ym->envelopeLevel = attack ? 0 : kLevelMax;
    ym->envelopeHeld = 0;
    ym->envelopeCounter = 0;
    ym->envelopeStep = 0;
    UpdateEnvelopeLevels(ym);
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
            UpdateLevel(ym, r - kRegAmplitudeA);
        } else {
            switch (r) {
                case kRegNoisePeriod:
                    // Only a written 0 counts as 0: 0x20 leaves period 0,
                    // which steps on every tick just as 1 does.
                    ym->noisePeriod = v == 0 ? 1 : masked;
                    break;
                case kRegMixer:
                    ym->mixer = v;
                    for (int c = 0; c < 3; ++c) UpdateGate(ym, c);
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
    ym->envelopeLimit = 2 * ym->envelopePeriod;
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
    ym->envelopeLimit = 2 * ym->envelopePeriod;
    for (int c = 0; c < 3; ++c) {
        UpdateLevel(ym, c);
        UpdateGate(ym, c);
    }
}

void YMAccess(YMData* ym, uint8_t* data, uint8_t busMode) {
    switch (busMode & 3) {
        case kYMBusSelect:
            ym->selectedRegister = *data;
            break;
        case kYMBusWrite:
            WriteRegister(ym, ym->selectedRegister, *data);
            break;
        case kYMBusRead:
            ReadRegister(ym, ym->selectedRegister, data);
            break;
        case kYMBusIdle:
            break;
    }
}

// Branches only for the noise and envelope steps, events that most ticks
// skip; the rest is counting, masks and one table lookup.
void YMTick(YMData* ym) {
    uint32_t flips = StepTone(ym, 0) << OutputShift(0) | StepTone(ym, 1) << OutputShift(1) |
                     StepTone(ym, 2) << OutputShift(2);

    // Only an odd count steps: an even count at or past the period waits one
    // more tick, so periods 2k and 2k + 1 step alike.
    const uint32_t noiseCount = ym->noiseCounter + 1;
    ym->noiseCounter = noiseCount;
    if (noiseCount >= ym->noisePeriod && (noiseCount & 1)) flips |= StepNoise(ym) << OutputShift(3);

    uint32_t outputs;
    std::memcpy(&outputs, Outputs(ym), sizeof outputs);
    outputs ^= flips;
    std::memcpy(Outputs(ym), &outputs, sizeof outputs);

    if (ym->envelopeCounter < ym->envelopeLimit) {
        ++ym->envelopeCounter;
    } else {
        // A step event; the counter restarts at 1, not 0, so every step after
        // the first lasts exactly 2 * E ticks. A held envelope keeps counting.
        ym->envelopeCounter = 1;
        if (!ym->envelopeHeld) StepEnvelope(ym);
    }

    const uint64_t levels =
        ym->gateLanes[(outputs * kGatherOutputs) >> kGatherShift] & ym->openLevels;
    ym->level[0] = uint16_t(levels);
    ym->level[1] = uint16_t(levels >> kLaneBits);
    ym->level[2] = uint16_t(levels >> (2 * kLaneBits));
}
