// What both cartridge fuzz targets do with an image that loaded: read every
// page of every bank through ReadCPR with bank switches, run the flash erase
// and program sequences and stray writes through WriteCPR, chosen by the
// input's bytes. With every file, loaded or not, they load it again through
// LoadWithReportCPR, the walk that cprtool reports from. The sanitizers
// report any stray access; Check traps where the image or the report breaks
// a promise of the loader's.
#ifndef DUOSLOT_FUZZ_EXERCISE_H
#define DUOSLOT_FUZZ_EXERCISE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cartridge/CPR.h"
#include "cartridge/Chunks.h"

namespace fuzz {

inline void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Reads both ends and the middle of every page of the current bank, staying
// below page 0's bank-select zone.
inline void ReadBank(CartridgeImageData* cartridge) {
    uint16_t top = static_cast<uint16_t>(0x3FFF - cartridge->bankCount);
    for (uint8_t page = 0; page < 32; ++page) {
        uint16_t last = page == 0 ? top : 0x3FFF;
        volatile uint8_t sink = ReadCPR(cartridge, page, 0);
        sink = ReadCPR(cartridge, page, 0x2000);
        sink = ReadCPR(cartridge, page, last);
        (void)sink;
    }
}

inline void SelectBank(CartridgeImageData* cartridge, uint16_t bank) {
    ReadCPR(cartridge, 0, static_cast<uint16_t>(0x3FFF - bank));
    Check(!cartridge->bankTable || cartridge->currentBank == bank);
}

inline void Unlock(CartridgeImageData* cartridge) {
    WriteCPR(cartridge, 1, 0x1555, 0xAA);
    WriteCPR(cartridge, 0, 0x2AAA, 0x55);
}

// data and size: the input, whose bytes choose where the writes land.
inline void Exercise(CartridgeImageData* cartridge, const uint8_t* data, size_t size) {
    Check(cartridge->bankCount >= 1 && cartridge->bankCount <= 2048);
    Check(cartridge->currentBank == 0 && cartridge->flashPhase == 0 && !cartridge->modified);

    for (uint16_t bank = 0; bank < cartridge->bankCount; ++bank) {
        SelectBank(cartridge, bank);
        ReadBank(cartridge);
    }

    // The input's last bytes choose where the erase and the program land.
    uint8_t a = size ? data[size - 1] : 0, b = size > 1 ? data[size - 2] : 0;
    SelectBank(cartridge, 0);
    Unlock(cartridge);
    WriteCPR(cartridge, 1, 0x1555, 0x80);
    Unlock(cartridge);
    WriteCPR(cartridge, a % 32, static_cast<uint16_t>((b << 6) & 0x3FFF), 0x30);
    Unlock(cartridge);
    WriteCPR(cartridge, 1, 0x1555, 0xA0);
    SelectBank(cartridge, static_cast<uint16_t>(cartridge->bankCount - 1));
    WriteCPR(cartridge, b % 32, static_cast<uint16_t>((a << 6 | b) & 0x3FFF), a);
    Check(!cartridge->bankTable || (cartridge->flashPhase == 0 && cartridge->modified));

    // Stray writes from the input, as emulated software might make them.
    for (size_t i = 0; i + 3 <= size && i < 96; i += 3) {
        WriteCPR(cartridge, data[i] % 32,
                 static_cast<uint16_t>((data[i + 1] << 8 | data[i + 2]) & 0x3FFF), data[i + 2]);
    }
    SelectBank(cartridge, 0);
    ReadBank(cartridge);
}

// The load that reports, of the file at path that LoadCPR made loaded of
// (null: refused): it decides alike, and every chunk it lists lies inside
// the RIFF data, one behind the other, a page chunk's page in the image.
inline void CheckReport(const char* path, const CartridgeImageData* loaded) {
    LoadReportCPR report;
    report.listChunks = true;
    CartridgeImageData* again = LoadWithReportCPR(path, &report);
    Check((again != nullptr) == (loaded != nullptr));
    Check((report.refusal == RefusalCPR::kNone) == (again != nullptr));
    if (!again) return;
    Check(report.mirrorPeriod >= 1);
    uint64_t next = 12;
    for (size_t i = 0; i < report.chunks.size(); ++i) {
        const ChunkFoundCPR& found = report.chunks[i];
        const ChunkCPR& chunk = found.chunk;
        Check(chunk.headerOffset == next && chunk.dataOffset == next + 8);
        next = chunk.dataOffset + chunk.size;
        Check(found.replaces < static_cast<int64_t>(i));
        if (chunk.role == ChunkRoleCPR::kPage) {
            Check(found.held <= std::min(chunk.size, kPageSizeCPR));
            Check(chunk.page < again->bankCount * kPagesPerBankCPR);
            Check(again->ownPages[chunk.page] != nullptr);
            if (found.replaces >= 0) Check(report.chunks[found.replaces].chunk.page == chunk.page);
        }
    }
    Check(next == report.riffSize + 8ull);
    FreeCPR(again);
}

}  // namespace fuzz

#endif
