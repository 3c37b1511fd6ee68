/*
 * Advances a three-channel tone, noise and envelope generator held in a YM record the caller owns.
 * Reset has to run first, since a zeroed noise shifter would stay zero for good. Access latches a
 * register number or hands a byte to Write, which unpacks it into periods, amplitudes, mixer and
 * envelope fields. Tick then moves the counters, calls Step when the envelope is due and mixes one
 * level per channel, so a register write reaches the levels only at the next tick.
 */
#include "ReferenceYM.h"

#include <cstring>

namespace reference {

namespace {

const uint32_t kVolumes[16] = {
    0,    231,   695,   1158,  2084,  2779,  4168,  6716,
    8105, 13200, 18294, 24315, 32189, 40757, 52799, 65535,
};

const uint8_t kMask[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                           0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};

// Indexed by continue, direction (where the attack bit sits), alternate
// and hold: keep (0x0F) or replace the level, the level, held, rising.
struct End {
    uint8_t keepLevel;
    uint8_t level;
    uint8_t held;
    uint8_t rising;
};
// The direction in the index is the current one, not the one written. Shape 0x0E at the end of a
// rise gives index 14, which keeps 15 and turns to falling; the next end gives index 10, which
// keeps 0 and turns back.
const End kEnd[16] = {
    {0, 0, 1, 0}, {0, 0, 1, 0},  {0, 0, 1, 0},    {0, 0, 1, 0}, {0, 0, 1, 1},    {0, 0, 1, 1},
    {0, 0, 1, 1}, {0, 0, 1, 1},  {0, 15, 0, 0},   {0, 0, 1, 0}, {0x0F, 0, 0, 1}, {0, 15, 1, 1},
    {0, 0, 0, 1}, {0, 15, 1, 1}, {0x0F, 0, 0, 0}, {0, 0, 1, 0},
};

void Step(YM* ym) {
    const uint32_t step = ym->envelopeStep + 1;
    if (step < 16) {
        ym->envelopeStep = step;
        ym->envelopeLevel = (ym->envelopeLevel + (ym->envelopeRising ? 1 : -1)) & 15;
        return;
    }
    ym->envelopeStep = 0;
    const End& end = kEnd[(ym->envelopeShape & 0x0B) | (ym->envelopeRising ? 4 : 0)];
    ym->envelopeLevel = (ym->envelopeLevel & end.keepLevel) | end.level;
    ym->envelopeHeld = end.held;
    ym->envelopeRising = end.rising;
}

void Write(YM* ym, uint8_t r, uint8_t v) {
    if (r < 14) {
        const uint8_t masked = v & kMask[r];
        ym->registers[r] = masked;
        if (r <= 5) {
            Tone& tone = ym->tone[r >> 1];
            if (r & 1)
                tone.tonePeriod = (tone.tonePeriod & 0x0FF) | (uint32_t{masked} << 8);
            else
                tone.tonePeriod = (tone.tonePeriod & 0xF00) | masked;
            tone.toneLimit = tone.tonePeriod;
        } else if (r >= 8 && r <= 10) {
            ym->amplitude[r - 8] = masked;
        } else if (r == 6) {
            ym->noisePeriod = v == 0 ? 1 : masked;
        } else if (r == 7) {
            ym->mixer = v;
        } else if (r == 11) {
            ym->envelopePeriod = uint32_t{ym->registers[12]} << 8 | v;
        } else if (r == 12) {
            ym->envelopePeriod = uint32_t{v} << 8 | ym->registers[11];
        } else {
            ym->envelopeShape = masked;
            const bool attack = masked & 0x04;
            ym->envelopeRising = attack ? 1 : 0;
            ym->envelopeLevel = attack ? 0 : 15;
            ym->envelopeHeld = 0;
            ym->envelopeCounter = 0;
            ym->envelopeStep = 0;
        }
    }
    // The register array still holds the zeros, and writes to 11 and 12 rebuild the period from
    // it, so this 4 never mixes into a later value.
    if (ym->envelopePeriod == 0) ym->envelopePeriod = 4;
    for (Tone& tone : ym->tone) {
        if (tone.tonePeriod == 0) {
            tone.tonePeriod = 1;
            tone.toneLimit = 1;
        }
    }
}

}  // namespace

void Reset(YM* ym) {
    std::memset(ym, 0, sizeof *ym);
    for (Tone& tone : ym->tone) {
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

void Access(YM* ym, uint8_t* data, uint8_t busMode) {
    switch (busMode & 3) {
        case 3:
            ym->selectedRegister = *data;
            break;
        case 2:
            Write(ym, ym->selectedRegister, *data);
            break;
        case 1:
            // With a register above 13 selected, the caller's byte stays as it was.
            if (ym->selectedRegister < 13)
                *data = ym->registers[ym->selectedRegister];
            else if (ym->selectedRegister == 13)
                *data = ym->envelopeShape;
            break;
        default:
            break;
    }
}

void Tick(YM* ym) {
    for (int c = 0; c < 3; ++c) {
        const uint32_t count = ym->toneCounter[c] + 1;
        const bool flip = count >= ym->tone[c].toneLimit;
        ym->toneCounter[c] = flip ? 0 : count;
        ym->toneOutput[c] ^= flip;
    }

    uint32_t noiseCount = ym->noiseCounter + 1;
    // The shifter moves only on an odd count: period 5 fires at 5, but period 16 at 17.
    if (noiseCount >= ym->noisePeriod && (noiseCount & 1)) {
        noiseCount = 0;
        const uint32_t shift = ym->noiseShift;
        ym->noiseOutput ^= (shift ^ (shift >> 1)) & 1;
        ym->noiseShift = (shift >> 1) ^ (-(shift & 1) & 0x12000);
    }
    ym->noiseCounter = noiseCount;

    // After a shape write the counter starts at 0, so with period 16 the first step comes on tick
    // 33 and later ones every 32 ticks.
    if (ym->envelopeCounter < 2 * ym->envelopePeriod) {
        ++ym->envelopeCounter;
    } else {
        ym->envelopeCounter = 1;
        if (!ym->envelopeHeld) Step(ym);
    }

    for (int c = 0; c < 3; ++c) {
        const uint32_t amplitude = ym->amplitude[c];
        const bool toneOpen = ym->toneOutput[c] || (ym->mixer & (0x01 << c));
        const bool noiseOpen = ym->noiseOutput || (ym->mixer & (0x08 << c));
        uint32_t index = 0;
        // Without bit 4 the masked amplitude is at most 15, so the index stays inside the table; a
        // closed gate leaves it at 0, which is silence.
        if (toneOpen && noiseOpen) index = amplitude & 0x10 ? ym->envelopeLevel : amplitude;
        ym->level[c] = static_cast<uint16_t>(kVolumes[index]);
    }
}

}  // namespace reference
