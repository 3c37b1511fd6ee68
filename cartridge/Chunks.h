// The layout of a cartridge file and the rules that read and write it, each
// in one place. LoadCPR walks a file with ChunkWalkCPR and takes each chunk
// as ChunkRoleOfCPR says; SaveCPR and cprtool write what they write with
// PutRiffHeaderCPR and PutPageChunkHeaderCPR; LoadWithReportCPR is LoadCPR
// without its trace lines, telling instead what it found and why it refused
// a file, for a tool to tell a user.
//
// A file is a 12-byte RIFF header ("RIFF", a size that counts the form type
// and every chunk, then the form type: "AMS!" plain, "CXME" extended), then
// chunks one behind the other: an id of four bytes, a size, that many bytes
// of data, and no pad byte behind data of odd length. Sizes are low byte
// first (ByteOrder.h); the page number in an extended image's chunk id and
// the value of an "NBBK" chunk are high byte first.
#ifndef DUOSLOT_CARTRIDGE_CHUNKS_H
#define DUOSLOT_CARTRIDGE_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cartridge/CPR.h"

constexpr uint32_t kPageSizeCPR = 0x4000;
constexpr uint32_t kPagesPerBankCPR = 32;
constexpr size_t kRiffHeaderSizeCPR = 12;
constexpr size_t kChunkHeaderSizeCPR = 8;

// How many page numbers a form has: 0-31 plain, 0-65535 extended (16 bits).
constexpr uint32_t PageNumbersCPR(bool extended) {
    return extended ? 65536 : kPagesPerBankCPR;
}

enum class RiffHeaderCPR : uint8_t {
    kValid,        // "RIFF" and a form type of a cartridge
    kNotRiff,      // the first four bytes are not "RIFF"
    kUnknownForm,  // "RIFF", but neither "AMS!" nor "CXME"
};

// What the 12 bytes of header are; for a valid one, *extended tells the form.
RiffHeaderCPR CheckRiffHeaderCPR(const uint8_t* header, bool* extended);

// What a chunk is to the loader, by its id, its size and the file's form.
// Ids are compared byte for byte, case included.
enum class ChunkRoleCPR : uint8_t {
    kPage,           // "cb00" to "cb31" plain, "CX" and 16 bits extended
    kMirrorPeriod,   // "NBBK" of 2 bytes in an extended image
    kUnusedNbbk,     // "NBBK" of another size, or in a plain image
    kOtherFormPage,  // "CX" in a plain image, "cb" and two digits in an extended one
    kPageTooHigh,    // "cb32" to "cb99" in a plain image
    kOther,          // any other id
};

// The role of a chunk; for kPage, *page is its page number.
ChunkRoleCPR ChunkRoleOfCPR(const uint8_t* id, uint32_t size, bool extended, uint32_t* page);

// The 2 data bytes of an "NBBK" chunk as the signed number they hold; true
// when it can serve as a mirror period (0 and below cannot: the loader then
// keeps the computed one).
bool NbbkMirrorPeriodCPR(const uint8_t* data, int16_t* period);

// The mirror period of a bank whose highest page number is highest (0 or
// more): the page count rounded up to a power of two, at most 32.
int32_t MirrorPeriodCPR(int32_t highest);

// The RIFF header of an image of the form whose RIFF size is riffSize.
void PutRiffHeaderCPR(uint8_t* header, bool extended, uint32_t riffSize);

// The 8 bytes in front of page's data in an image of the form: its id
// ("cb" and two digits, or "CX" and 16 bits) and size. page must be one the
// form has.
void PutPageChunkHeaderCPR(uint8_t* header, bool extended, uint32_t page, uint32_t size);

// One chunk header as the walk read it.
struct ChunkCPR {
    uint8_t id[4];
    uint32_t size;          // as its header gives it
    uint64_t headerOffset;  // in the file
    uint64_t dataOffset;    // headerOffset + 8
    ChunkRoleCPR role;
    uint32_t page;  // kPage: its page number
};

// What a walk hands each chunk to.
class ChunkListenerCPR {
public:
    // May read the chunk's data through ChunkWalkCPR::Read, as much of it as
    // it wants; false ends the walk (kStopped).
    virtual bool Chunk(const ChunkCPR& chunk) = 0;

protected:
    ~ChunkListenerCPR() = default;
};

enum class WalkEndCPR : uint8_t {
    kComplete,   // the walk position reached the RIFF size or passed it
    kFileEnds,   // fewer than 8 bytes of a chunk header the RIFF size promises
    kReadError,  // a read or a seek failed: Error() has its errno
    kStopped,    // the listener ended it
};

// The walk of a file's chunks: from offset 12 one chunk header after the
// other, each chunk's data skipped whole however much of it was read. The
// walk position counts what the RIFF size counts, from 4 (the form type);
// it is kept in 64 bits, so no chunk size can wrap it, and the walk ends as
// soon as it reaches or passes the RIFF size. Where the walk ended and the
// RIFF size differ, the sizes do not add up.
class ChunkWalkCPR {
public:
    explicit ChunkWalkCPR(FILE* file) : file_(file) {}

    // Reads the 12-byte RIFF header at the file's start; false when fewer
    // bytes came (Error() says whether a read failed).
    bool ReadHeader(uint8_t* header);
    WalkEndCPR Walk(uint32_t riffSize, bool extended, ChunkListenerCPR* listener);
    // Reads up to size bytes of the chunk the listener was handed; the count.
    size_t Read(void* into, size_t size);
    // Back to the start of the file for another walk.
    void Rewind();

    // Where the last walk ended: 4 plus 8 and the size of every chunk read.
    uint64_t Position() const { return position_; }
    // The errno of the read or seek that failed, 0 for none.
    int Error() const { return error_; }
    // The last chunk header the last walk read; null when it read none.
    const ChunkCPR* LastChunk() const { return hasLast_ ? &last_ : nullptr; }

private:
    FILE* file_;
    uint64_t offset_ = 0;  // where file_ stands, to skip seeks that go nowhere
    uint64_t position_ = 4;
    int error_ = 0;
    bool hasLast_ = false;
    ChunkCPR last_{};
};

// Why a load refused a file.
enum class RefusalCPR : uint8_t {
    kNone,           // it loaded
    kCannotOpen,     // error: the open's errno (EINVAL: not a regular file)
    kCannotRead,     // error: the errno of a read or seek that failed
    kShortHeader,    // fewer than the 12 bytes of a RIFF header
    kNotRiff,        // bytes: the file's first four
    kUnknownForm,    // bytes: its form type
    kEndsEarly,      // the file ends before the chunk header at position + 8
    kSizesDisagree,  // the chunks take position bytes, not the RIFF size
    kNoPage0,
    kChanged,  // the file changed between the checking and the loading pass
    kNoMemory,
};

// A chunk as the loading pass took it.
struct ChunkFoundCPR {
    ChunkCPR chunk;
    // kPage: the data bytes of the page that the file held (the rest of
    // the page reads as zeros); kMirrorPeriod: the bytes of its value.
    uint32_t held;
    int16_t value;  // kMirrorPeriod with both bytes held: the value
    bool taken;     // kMirrorPeriod: it set the mirror period
    // The index in chunks of the chunk this one replaces (an earlier chunk of
    // the same page number, an earlier taken "NBBK"); -1 for none.
    int64_t replaces;
};

// What a load found. The load fills it; listChunks is the caller's.
struct LoadReportCPR {
    bool listChunks = false;  // fill chunks (a file's every chunk takes room)

    RefusalCPR refusal = RefusalCPR::kNone;
    int error = 0;
    uint8_t bytes[4] = {};
    uint32_t riffSize = 0;
    int64_t fileLength = -1;  // -1 when it could not be had
    uint64_t position = 0;    // where the walk ended (ChunkWalkCPR::Position)
    bool hasLastChunk = false;
    ChunkCPR lastChunk{};  // the last chunk header the refusing walk read

    // Of an image that loaded:
    int32_t mirrorPeriod = 0;
    bool periodFromNbbk = false;
    std::vector<ChunkFoundCPR> chunks;  // in file order, with listChunks
};

// LoadCPR, printing nothing, reporting into *report. The result is the
// image, or null with report->refusal saying why.
CartridgeImageData* LoadWithReportCPR(const char* path, LoadReportCPR* report);

#endif
