// The generator states and the bus traffic that the benchmark and the
// instruction-count driver share, so both measure the same work.
#ifndef DUOSLOT_BENCH_SOUND_YMWORKLOAD_H
#define DUOSLOT_BENCH_SOUND_YMWORKLOAD_H

#include <cstddef>
#include <cstdint>

#include "sound/YMZ294.h"

namespace ymbench {

struct Cycle {
    uint8_t mode;
    uint8_t byte;
};

// A tune in progress: A a 440 Hz tone at a fixed level, B tone and noise
// through the envelope, C noise alone, and an envelope that never holds, so
// tone flips, noise steps and envelope steps all happen along the way.
constexpr uint8_t kMixRegisters[14] = {
    0x1C, 0x01,  // A: period 284
    0xC3, 0x01,  // B: period 451
    0x00, 0x02,  // C: period 512
    7,           // noise period
    0xCC,        // tone A and B on, noise B and C on
    0x0F,        // A fixed 15
    0x10,        // B follows the envelope
    0x0A,        // C fixed 10
    50,   0,     // envelope period 50: a step every 100 ticks
    0x0E,        // triangle, never held
};

// Bus cycles YMAccess sees while preparing the tune state.
constexpr size_t kMixSetupCycles = 2 * 14;

// Puts the generator into the tune state; returns the YMAccess calls made.
inline size_t SetUpMix(YMData* ym) {
    size_t calls = 0;
    for (uint8_t r = 0; r < 14; ++r) {
        uint8_t select = r;
        YMAccess(ym, &select, kYMBusSelect);
        uint8_t value = kMixRegisters[r];
        YMAccess(ym, &value, kYMBusWrite);
        calls += 2;
    }
    return calls;
}

// One frame of a music player: rewrite registers 0 to 12, read the mixer
// back, an idle data-port read, and a new envelope shape.
constexpr Cycle kPlayerFrame[] = {
    {kYMBusSelect, 0},  {kYMBusWrite, 0x1C}, {kYMBusSelect, 1},   {kYMBusWrite, 0x01},
    {kYMBusSelect, 2},  {kYMBusWrite, 0xC3}, {kYMBusSelect, 3},   {kYMBusWrite, 0x01},
    {kYMBusSelect, 4},  {kYMBusWrite, 0x00}, {kYMBusSelect, 5},   {kYMBusWrite, 0x02},
    {kYMBusSelect, 6},  {kYMBusWrite, 0x07}, {kYMBusSelect, 7},   {kYMBusWrite, 0xCC},
    {kYMBusSelect, 8},  {kYMBusWrite, 0x0F}, {kYMBusSelect, 9},   {kYMBusWrite, 0x10},
    {kYMBusSelect, 10}, {kYMBusWrite, 0x0A}, {kYMBusSelect, 11},  {kYMBusWrite, 50},
    {kYMBusSelect, 12}, {kYMBusWrite, 0},    {kYMBusSelect, 7},   {kYMBusRead, 0},
    {kYMBusIdle, 0},    {kYMBusSelect, 13},  {kYMBusWrite, 0x0E}, {kYMBusSelect, 8},
};
constexpr size_t kPlayerFrameCycles = sizeof kPlayerFrame / sizeof kPlayerFrame[0];

}  // namespace ymbench

#endif
