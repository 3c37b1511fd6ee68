// YMZ294 sound generator: three square-wave tone channels (A, B, C), one
// noise generator shared by them, one envelope generator, and a mixer.
//
// The emulated computer selects a register through the register port and
// writes or reads it through the data port; YMAccess carries out one such
// bus cycle. YMTick advances the generator by one tick (16 clock calls of
// the host) and leaves the three channel output levels in `level`.
//
// Emulated: the register file with its masks, tone counters, the 17-bit
// noise shift register, the sixteen envelope shapes, the mixer gate and the
// logarithmic output table. As on the chip, the gate decides whether a
// channel sounds and its amplitude how loud, the envelope taking the fixed
// level's place: a tone on the envelope is a tone that decays or swells.
// Not emulated: the analogue output stage and the chip's I/O ports
// (registers 14 and 15 are never written). Where it parts from the chip
// (16 envelope steps, not 32; one 16-entry output table; noise stepping
// every N or N + 1 ticks; readable registers) docs/cartridges.md says.
//
// A plain record and free functions: no allocation, no lock, no global
// state but the constant VolumesBase table. Knows nothing of the host.
#ifndef DUOSLOT_SOUND_YMZ294_H
#define DUOSLOT_SOUND_YMZ294_H

#include <cstdint>

struct YMTone {
    uint32_t tonePeriod;  // 12-bit period that writes of the period registers build on
    uint32_t toneLimit;   // what the tone counter is compared with; equals tonePeriod
};

struct YMData {
    uint16_t level[3];         // output level of A, B, C, written by YMTick
    uint8_t registers[16];     // register file, masked as written
    uint8_t selectedRegister;  // latched by the last select cycle, whole byte
    YMTone tone[3];            // A, B, C
    uint32_t noisePeriod;      // 0..31
    uint32_t mixer;            // last byte written to register 7
    uint8_t amplitude[3];      // registers 8..10 masked to 5 bits
    uint8_t envelopeLevel;     // 0..15
    uint32_t envelopePeriod;   // 1..65535
    uint8_t envelopeShape;     // bit 3 continue, bit 2 attack, bit 1 alternate, bit 0 hold
    uint8_t envelopeRising;    // 1 while the level moves up
    uint8_t envelopeHeld;      // 1 when the envelope has stopped
    uint32_t toneCounter[3];   // ticks since A, B, C last changed output
    uint32_t noiseCounter;     // ticks since the last noise step
    uint32_t envelopeCounter;  // ticks within the current envelope step
    uint32_t envelopeStep;     // steps taken in the current cycle, 0..15
    uint8_t toneOutput[3];     // square-wave outputs, 0 or 1
    uint8_t noiseOutput;       // 0 or 1
    uint32_t noiseShift;       // 17-bit shift register, never 0

    // Derived from the fields above whenever a register write, a reset or an
    // envelope step changes what they depend on, so that a tick only counts
    // and looks its levels up. Lane c of a 64-bit word is bits 16c to 16c+15,
    // the level of channel c.
    uint32_t envelopeLimit;  // 2 * envelopePeriod, where a step event falls
    uint64_t envelopeLanes;  // 0xFFFF in the lane of each channel following the envelope
    // What each channel gives while its gate is open: VolumesBase at the
    // envelope level in the lanes of envelopeLanes, at the fixed level in
    // the others.
    uint64_t openLevels;
    // Indexed by the outputs (bit c toneOutput[c], bit 3 noiseOutput):
    // 0xFFFF in the lane of each channel whose gate the mixer then opens.
    uint64_t gateLanes[16];
};

// Turns a 4-bit level into an output level, silence to full scale.
extern const uint32_t VolumesBase[16];

// Prepares a freshly zero-filled generator (the same as YMReset).
void YMInit(YMData* ym);

// Returns the generator to its power-on state. envelopeRising is cleared as
// well, so a reset always leaves exactly the state YMInit leaves.
void YMReset(YMData* ym);

// The bus cycles of YMAccess, as bits 0 and 1 of its busMode: bit 1 is the
// write strobe, bit 0 picks the register select over the data.
enum YMBusMode : uint8_t {
    kYMBusIdle = 0,    // nothing; *data is not touched
    kYMBusRead = 1,    // *data receives the selected register
    kYMBusWrite = 2,   // *data is written to the selected register
    kYMBusSelect = 3,  // *data, the whole byte, selects a register
};

// One bus cycle; only bits 0 and 1 of busMode count (YMBusMode). data must
// be valid for all but kYMBusIdle. Registers 14 and up may be selected:
// writes to them store nothing, reads leave *data as it was.
void YMAccess(YMData* ym, uint8_t* data, uint8_t busMode);

// Advances tone, noise and envelope by one tick and sets `level`.
void YMTick(YMData* ym);

#endif
