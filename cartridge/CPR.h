// Cartridge images for the expansion's cartridge port.
//
// A cartridge image is a RIFF file in one of two forms:
//   - plain ("AMS!", .cpr): up to 32 pages of 16 KB in chunks "cb00".."cb31";
//   - extended ("CXME", .xpr): up to 65536 pages in chunks "CX" + 16-bit
//     big-endian page number, grouped in banks of 32 pages (512 KB), with an
//     optional "NBBK" chunk that sets the mirror period of every bank.
//
// LoadCPR reads the file in two passes (check, then load) into one buffer that
// holds one page for each page number the file holds (the last chunk of a
// number wins), an all-zero empty page and, for an extended image, the bank
// table and each page number's own page (ownPages). Page numbers the file
// does not hold show the empty page or a mirror of a lower page. ReadCPR
// serves the emulated reads and switches banks on reads of the top of page
// 0; WriteCPR feeds an extended image's flash command decoder (sector erase,
// byte program); SaveCPR writes an extended image back to its file.
//
// Emulated: the loader, mirroring, bank switching, the two flash command
// sequences with erased flash reading 0x00 and programming OR-ing bits in.
// Not emulated: flash timing, status polling, chip identification.
//
// Trace lines go to standard output. This file knows nothing of the host,
// the kits or the sound generator.
#ifndef DUOSLOT_CARTRIDGE_CPR_H
#define DUOSLOT_CARTRIDGE_CPR_H

#include <cstdint>

struct CartridgeImageData {
    uint8_t* image;        // owned: buffer pages, the empty page, bankTable, ownPages
    uint8_t* pages[32];    // pages 0..31 of the current bank, into image
    char* path;            // owned: the path the image was loaded from
    uint8_t** bankTable;   // extended only: bankCount * 32 entries, in image
    uint16_t bankCount;    // 1..2048
    uint16_t currentBank;  // bank whose pointers are in pages
    uint8_t flashPhase;    // progress of a flash command sequence
    uint8_t modified;      // set by the first erase or program
    // Each page number's own memory: the buffer page of the last chunk the
    // file held for page number j, or null when it held none. Mirroring never
    // touches it, so SaveCPR can write every page under its own number and a
    // tool can tell held pages from mirrors. bankCount * 32 entries for both
    // forms, inside image behind the bank table (plain: behind the empty page).
    uint8_t** ownPages;
    // First offset of page 0 whose read selects a bank: 0x4000 - bankCount
    // for an extended image, 0x4000 (past every offset) for a plain one, so
    // the read path tests one number.
    uint16_t bankSelectFrom;
    // Owned: the recovery copy that the last SaveCPR left, or null. It holds
    // the whole image that was to be saved; the file itself may hold the
    // old image, the new one or a mix of both. The user is to be told.
    char* recoveryCopy;
};

// Loads the image at path; null if the file can't be opened or isn't a
// cartridge image. The caller releases the result with FreeCPR. Where a
// save of that file left a recovery copy, the trace says so and where it is
// (the copy is never loaded in its place). The file's rules and the chunk
// walk are in Chunks.h, with LoadWithReportCPR: this load without the
// trace, saying instead why it refused a file.
CartridgeImageData* LoadCPR(const char* path);

// Frees the path copy, the image buffer, the recovery copy's path and the
// record. Null does nothing.
void FreeCPR(CartridgeImageData* cartridge);

// The recovery copy that a save of the file at path left, as a string the
// caller frees with free(), or null when there is none.
char* FindRecoveryCopyCPR(const char* path);

// ReadCPR's rare case, out of line: a read at an offset from bankSelectFrom
// on. On page 0 that is the bank-select zone, which switches to bank
// 0x3FFF - offset (when it is another) before returning the byte.
void ReadTopOfPageCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset, uint8_t* value);

// Byte at offset (0..0x3FFF) of page (0..31) of the current bank. A read of
// page 0 in the bank-select zone of an extended image switches banks first.
// Inline: every emulated read of a cartridge area comes through here, and a
// call would cost about as much as the read itself.
inline uint8_t ReadCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset) {
    if (offset >= cartridge->bankSelectFrom) {
        uint8_t value;
        ReadTopOfPageCPR(cartridge, page, offset, &value);
        return value;
    }
    return cartridge->pages[page][offset];
}

// The same read into *value: the form for a caller that stores the byte
// anyway (the bus), where the rare case is a tail call and the common one
// needs no register saved across a call.
inline void ReadCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset, uint8_t* value) {
    if (offset >= cartridge->bankSelectFrom)
        return ReadTopOfPageCPR(cartridge, page, offset, value);
    *value = cartridge->pages[page][offset];
}

// A write by the emulated software into a cartridge area. Plain images
// ignore it; extended images pass it to the flash command decoder.
void WriteCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset, uint8_t value);

// Writes an extended image back to its file; true when the whole file was
// written. The new file is written beside the old one and renamed over it
// (through a symbolic link to its target, keeping the owner, group,
// attributes and permission bits), so a failed save leaves the previous
// file as it was. Where that route cannot finish but the file may be
// written, the whole image first goes to a recovery copy in the user's own
// folder ($XDG_STATE_HOME/duoslot/recovery, else
// ~/.local/state/duoslot/recovery; on Haiku duoslot/recovery in the user's
// settings folder), then into the file itself; the copy is removed once the
// file holds it. A copy that stays is named in recoveryCopy and in the
// trace. Plain images give false.
bool SaveCPR(CartridgeImageData* cartridge);

#endif
