// The generator states and the bus traffic that the benchmark and the
// instruction-count driver share, so both measure the same work.
#ifndef DUOSLOT_BENCH_SOUND_YMWORKLOAD_H
#define DUOSLOT_BENCH_SOUND_YMWORKLOAD_H

#include <cstddef>
#include <cstdint>

#include "sound/YMZ294.h"

namespace ymbench {

constexpr uint8_t kBusIdle = 0;
constexpr uint8_t kBusRead = 1;
constexpr uint8_t kBusWrite = 2;
constexpr uint8_t kBusSelect = 3;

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
        YMAccess(ym, &select, kBusSelect);
        uint8_t value = kMixRegisters[r];
        YMAccess(ym, &value, kBusWrite);
        calls += 2;
    }
    return calls;
}

// One frame of a music player: rewrite registers 0 to 12, read the mixer
// back, an idle data-port read, and a new envelope shape.
constexpr Cycle kPlayerFrame[] = {
    {kBusSelect, 0},   {kBusWrite, 0x1C}, {kBusSelect, 1},   {kBusWrite, 0x01}, {kBusSelect, 2},
    {kBusWrite, 0xC3}, {kBusSelect, 3},   {kBusWrite, 0x01}, {kBusSelect, 4},   {kBusWrite, 0x00},
    {kBusSelect, 5},   {kBusWrite, 0x02}, {kBusSelect, 6},   {kBusWrite, 0x07}, {kBusSelect, 7},
    {kBusWrite, 0xCC}, {kBusSelect, 8},   {kBusWrite, 0x0F}, {kBusSelect, 9},   {kBusWrite, 0x10},
    {kBusSelect, 10},  {kBusWrite, 0x0A}, {kBusSelect, 11},  {kBusWrite, 50},   {kBusSelect, 12},
    {kBusWrite, 0},    {kBusSelect, 7},   {kBusRead, 0},     {kBusIdle, 0},     {kBusSelect, 13},
    {kBusWrite, 0x0E}, {kBusSelect, 8},
};
constexpr size_t kPlayerFrameCycles = sizeof kPlayerFrame / sizeof kPlayerFrame[0];

}  // namespace ymbench

#endif
