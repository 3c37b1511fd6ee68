/*
 * Classifies the headers of a cartridge file, builds them for writing and steps through the
 * chunks. Walk reads a chunk header, has ChunkRoleOfCPR judge it, and hands it to the listener,
 * which may pull data through Read before Walk seeks to the next one. ReadHeader must come before
 * Walk, after opening or Rewind, because Walk takes the stream to stand at byte 12. Read, Walk and
 * Rewind share offset_, so moving the file by other means would break the seek test.
 */
#include "cartridge/Chunks.h"

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "cartridge/ByteOrder.h"

namespace {

bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

RiffHeaderCPR CheckRiffHeaderCPR(const uint8_t* header, bool* extended) {
    if (memcmp(header, "RIFF", 4) != 0) return RiffHeaderCPR::kNotRiff;
    if (memcmp(header + 8, "CXME", 4) == 0) {
        *extended = true;
    } else if (memcmp(header + 8, "AMS!", 4) == 0) {
        *extended = false;
    } else {
        return RiffHeaderCPR::kUnknownForm;
    }
    return RiffHeaderCPR::kValid;
}

ChunkRoleCPR ChunkRoleOfCPR(const uint8_t* id, uint32_t size, bool extended, uint32_t* page) {
    bool cx = id[0] == 'C' && id[1] == 'X';
    bool cb = id[0] == 'c' && id[1] == 'b' && IsDigit(id[2]) && IsDigit(id[3]);
    if (memcmp(id, "NBBK", 4) == 0)
        return extended && size == 2 ? ChunkRoleCPR::kMirrorPeriod : ChunkRoleCPR::kUnusedNbbk;
    if (extended ? cb : cx) return ChunkRoleCPR::kOtherFormPage;
    if (extended && cx) {
        *page = uint32_t{id[2]} << 8 | id[3];
        return ChunkRoleCPR::kPage;
    }
    if (!cb) return ChunkRoleCPR::kOther;
    // "cb31" gives 3 * 10 + 1 = 31, the last page; "cb32" is turned away with *page untouched.
    uint32_t number = (id[2] - '0') * 10u + (id[3] - '0');
    if (number >= kPagesPerBankCPR) return ChunkRoleCPR::kPageTooHigh;
    *page = number;
    return ChunkRoleCPR::kPage;
}

bool NbbkMirrorPeriodCPR(const uint8_t* data, int16_t* period) {
    *period = static_cast<int16_t>(data[0] << 8 | data[1]);
    return *period > 0;
}

int32_t MirrorPeriodCPR(int32_t highest) {
    // Doubling from 1: highest 0 gives 1, 5 gives 8 and 31 gives 32, where the second condition
    // stops it.
    int32_t period = 1;
    while (period <= highest && period < static_cast<int32_t>(kPagesPerBankCPR)) period *= 2;
    return period;
}

void PutRiffHeaderCPR(uint8_t* header, bool extended, uint32_t riffSize) {
    memcpy(header, "RIFF", 4);
    PutLittleEndian32(header + 4, riffSize);
    memcpy(header + 8, extended ? "CXME" : "AMS!", 4);
}

void PutPageChunkHeaderCPR(uint8_t* header, bool extended, uint32_t page, uint32_t size) {
    if (extended) {
        header[0] = 'C';
        header[1] = 'X';
        header[2] = static_cast<uint8_t>(page >> 8);
        header[3] = static_cast<uint8_t>(page);
    } else {
        header[0] = 'c';
        header[1] = 'b';
        header[2] = static_cast<uint8_t>('0' + page / 10 % 10);
        header[3] = static_cast<uint8_t>('0' + page % 10);
    }
    PutLittleEndian32(header + 4, size);
}

bool ChunkWalkCPR::ReadHeader(uint8_t* header) {
    return Read(header, kRiffHeaderSizeCPR) == kRiffHeaderSizeCPR;
}

size_t ChunkWalkCPR::Read(void* into, size_t size) {
    size_t got = fread(into, 1, size, file_);
    // A short read at the plain end of the file leaves error_ at 0, which is how Walk tells
    // kFileEnds from kReadError.
    if (got < size && ferror(file_)) error_ = errno;
    offset_ += got;
    return got;
}

void ChunkWalkCPR::Rewind() {
    // Also clears the stream's end and error marks, so the ferror test in Read starts fresh.
    rewind(file_);
    offset_ = 0;
    error_ = 0;
}

WalkEndCPR ChunkWalkCPR::Walk(uint32_t riffSize, bool extended, ChunkListenerCPR* listener) {
    position_ = 4;
    hasLast_ = false;
    while (position_ < riffSize) {
        uint8_t header[kChunkHeaderSizeCPR];
        if (Read(header, sizeof header) != sizeof header)
            return error_ != 0 ? WalkEndCPR::kReadError : WalkEndCPR::kFileEnds;
        ChunkCPR chunk;
        memcpy(chunk.id, header, 4);
        chunk.size = LittleEndian32(header + 4);
        // The RIFF size counts from the form type, 8 bytes into the file.
        chunk.headerOffset = position_ + 8;
        chunk.dataOffset = chunk.headerOffset + kChunkHeaderSizeCPR;
        chunk.page = 0;
        chunk.role = ChunkRoleOfCPR(chunk.id, chunk.size, extended, &chunk.page);
        // Kept before the listener runs, so LastChunk also names the chunk at which a walk was
        // stopped.
        last_ = chunk;
        hasLast_ = true;
        if (!listener->Chunk(chunk)) return WalkEndCPR::kStopped;
        // A seek beyond the end of a regular file succeeds, so missing data shows only when the
        // next header is read.
        uint64_t next = chunk.dataOffset + chunk.size;
        if (offset_ != next) {
            if (fseeko(file_, static_cast<off_t>(next), SEEK_SET) != 0) {
                error_ = errno;
                return WalkEndCPR::kReadError;
            }
            offset_ = next;
        }
        position_ += kChunkHeaderSizeCPR + uint64_t{chunk.size};
    }
    return WalkEndCPR::kComplete;
}
