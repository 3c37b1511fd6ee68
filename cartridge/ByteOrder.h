// The byte order of a cartridge file's sizes: 32 bits, low byte first. The
// loader, the saver and cprtool read and write them with these two, and so
// does the tests' own RIFF writer, whose bytes tests/cartridge holds against
// bytes spelled out by hand (a fault here cannot hide behind a writer that
// shares it).
#ifndef DUOSLOT_CARTRIDGE_BYTE_ORDER_H
#define DUOSLOT_CARTRIDGE_BYTE_ORDER_H

#include <cstdint>

inline uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

inline void PutLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

#endif
