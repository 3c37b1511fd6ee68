#include "cartridge/CPR.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/SafeWrite.h"

#ifdef __HAIKU__
#include <FindDirectory.h>
#endif

namespace {

constexpr uint32_t kPageSize = 0x4000;
constexpr uint32_t kPagesPerBank = 32;
constexpr uint32_t kMaxExtendedPages = 65536;  // a 16-bit page number
constexpr uint32_t kBankStride = 0x80000;      // flash address step of one bank
constexpr uint32_t kPageStride = 0x4000;       // flash address step of one page
// What one bank takes in a saved file: 32 chunks of an 8-byte header and a
// full page, 0x80100 bytes.
constexpr uint32_t kSavedBankSize = kPagesPerBank * (8 + kPageSize);

// The flash command decoder's states. The numbers are the ones the trace line
// shows, so they stay as they are.
enum FlashPhase : uint8_t {
    kIdle = 0,            // waiting for 0xAA at 0x5555
    kUnlocked1 = 1,       // 0xAA at 0x5555 seen, waiting for 0x55 at 0x2AAA
    kUnlocked2 = 2,       // unlocked: the command byte comes next at 0x5555
    kEraseSetUp = 8,      // 0x80 seen: an erase needs a second unlock
    kEraseUnlocked1 = 9,  // second 0xAA at 0x5555 seen
    kEraseReady = 10,     // second 0x55 at 0x2AAA seen: 0x30 anywhere erases its sector
    kProgramReady = 16,   // 0xA0 seen: the next write is programmed, wherever it goes
};

constexpr uint32_t kUnlockAddress1 = 0x5555;
constexpr uint32_t kUnlockAddress2 = 0x2AAA;
constexpr uint32_t kSectorMask = 0xF000;  // a 4 KB sector of a page
constexpr uint32_t kSectorSize = 0x1000;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void PutLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// Faulting a large image buffer in 4 KB pages costs more than reading the
// file from the page cache; huge pages make that cost small, but only where
// the file fills the buffer: a huge page faulted in for one byte of a sparse
// image costs 2 MB, where the zero pages never touched cost nothing. A hint
// only: calloc's memory stays as it is, zero and untouched, and free
// releases it.
void HintHugePages(uint8_t* memory, size_t size, bool filled) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start,
                filled ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)memory;
    (void)size;
    (void)filled;
#endif
}

// What the loader keeps for each page number while it reads a file.
struct PageSlot {
    uint32_t bufferPage;  // 1 + the buffer page the number got; 0: no chunk seen yet
    uint16_t expected;    // checking pass: bytes the number's last chunk brings
    uint16_t filled;      // loading pass: leading bytes of its buffer page that may be non-zero
};

// Reads one file twice: a checking pass that sizes the buffer, then a loading
// pass that fills it. Both passes run the same walk so they recognise the
// same chunks; the loading pass still checks every index against what the
// checking pass counted, because the file may have changed in between.
//
// A page number gets one buffer page however many chunks the file holds for
// it: the last chunk of a number is what the cartridge shows and saves, so
// each later one simply replaces the earlier one's data. The buffer is thus
// bounded by the distinct page numbers, not by the chunks, which a small file
// can repeat by the hundred thousand.
class Loader {
public:
    explicit Loader(FILE* file) : file_(file) {}
    ~Loader() { free(slots_); }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    CartridgeImageData* Load(const char* path) {
        if (!ReadHeader()) return nullptr;
        slots_ = static_cast<PageSlot*>(
            calloc(extended_ ? kMaxExtendedPages : kPagesPerBank, sizeof(PageSlot)));
        if (!slots_) return nullptr;
        cartridge_ = static_cast<CartridgeImageData*>(calloc(1, sizeof(CartridgeImageData)));
        if (!cartridge_) return nullptr;
        size_t length = strlen(path) + 1;
        cartridge_->path = static_cast<char*>(malloc(length));
        if (!cartridge_->path) return Fail();
        memcpy(cartridge_->path, path, length);

        // A walk cut short by the end of the file still ends the checking
        // pass: the page count is reported before the load is refused.
        uint64_t position = 0;
        bool walked = Walk(&position);
        printf("Found %" PRId32 " pages\n", highest_ + 1);
        if (!walked || position != riffSize_ || slots_[0].bufferPage == 0)
            return Fail();  // no page 0
        if (!Allocate()) return Fail();

        rewind(file_);
        fileOffset_ = 0;
        printf("%s with %" PRIu32 " 512KB pages (%" PRIu32 " 16K pages allocated)\n",
               extended_ ? "Extended cartridge" : "Cartridge", uint32_t{cartridge_->bankCount},
               distinct_);

        loading_ = true;
        if (!ReadHeader() || !Walk(&position) || position != riffSize_) return Fail();
        Mirror();
        return cartridge_;
    }

private:
    CartridgeImageData* Fail() {
        FreeCPR(cartridge_);
        cartridge_ = nullptr;
        return nullptr;
    }

    bool Read(void* into, size_t size, size_t* got) {
        *got = fread(into, 1, size, file_);
        fileOffset_ += *got;
        return *got == size;
    }

    bool ReadHeader() {
        uint8_t header[12];
        size_t got;
        if (!Read(header, sizeof header, &got)) return false;
        uint32_t riffSize = LittleEndian32(header + 4);
        // Each byte is printed as the one character it is.
        printf("Found chunk of size: %" PRIu32 "\n", riffSize);
        printf("Id: %c%c%c%c\n", header[0], header[1], header[2], header[3]);
        printf("Content: %c%c%c%c\n", header[8], header[9], header[10], header[11]);
        if (memcmp(header, "RIFF", 4) != 0) return false;
        bool extended;
        if (memcmp(header + 8, "CXME", 4) == 0) {
            extended = true;
        } else if (memcmp(header + 8, "AMS!", 4) == 0) {
            extended = false;
        } else {
            return false;
        }
        printf("Valid CPR\n");
        if (!loading_) {
            riffSize_ = riffSize;
            extended_ = extended;
            return true;
        }
        // A file rewritten between the passes must not be loaded against a
        // buffer sized for the old one.
        return riffSize == riffSize_ && extended == extended_;
    }

    // The walk position counts the bytes that the RIFF size covers. It is
    // kept in 64 bits so no chunk size can wrap it: it only grows, and the
    // walk ends as soon as it reaches or passes the RIFF size.
    bool Walk(uint64_t* position) {
        uint64_t walk = 4;
        while (walk < riffSize_) {
            uint8_t header[8];
            size_t got;
            if (!Read(header, sizeof header, &got)) return false;
            uint32_t size = LittleEndian32(header + 4);
            uint64_t dataOffset = walk + 16;  // 12 header bytes minus the 4 of the form type, + 8
            printf("Found chunk of size: %" PRIu32 "\n", size);
            if (!HandleChunk(header, size, dataOffset)) return false;
            uint64_t next = dataOffset + size;
            if (fileOffset_ != next) {
                if (fseeko(file_, static_cast<off_t>(next), SEEK_SET) != 0) return false;
                fileOffset_ = next;
            }
            walk += 8 + uint64_t{size};
        }
        *position = walk;
        return true;
    }

    bool PageNumber(const uint8_t* id, uint32_t* page) const {
        if (extended_) {
            if (id[0] != 'C' || id[1] != 'X') return false;
            *page = uint32_t{id[2]} << 8 | id[3];
            return true;
        }
        if (id[0] != 'c' || id[1] != 'b' || !IsDigit(id[2]) || !IsDigit(id[3])) return false;
        *page = (id[2] - '0') * 10u + (id[3] - '0');
        return *page < kPagesPerBank;
    }

    bool HandleChunk(const uint8_t* id, uint32_t size, uint64_t dataOffset) {
        uint32_t page;
        if (PageNumber(id, &page))
            return loading_ ? LoadPage(page, size, dataOffset) : CountPage(page, size, dataOffset);
        if (loading_ && extended_ && size == 2 && memcmp(id, "NBBK", 4) == 0) {
            uint8_t data[2];
            size_t got;
            if (!Read(data, sizeof data, &got)) return true;  // ends early: nothing to take
            int16_t period = static_cast<int16_t>(data[0] << 8 | data[1]);
            // A period of 0 or below cannot mirror anything: the computed one stays.
            if (period > 0) {
                mirrorPeriod_ = period;
                printf("Obtained pages per slot from NBBK chunk: %" PRId32 "\n", int32_t{period});
            }
        }
        return true;
    }

    bool CountPage(uint32_t page, uint32_t size, uint64_t dataOffset) {
        printf("It is a cb?? or CX?? chunk! Page %" PRIu32 " at offset %" PRIu64 " (checking)\n",
               page, dataOffset);
        if (static_cast<int32_t>(page) > highest_) highest_ = static_cast<int32_t>(page);
        ++count_;
        PageSlot& slot = slots_[page];
        if (slot.bufferPage == 0) slot.bufferPage = ++distinct_;
        uint16_t brings = static_cast<uint16_t>(std::min(size, kPageSize));
        supplied_ += brings;
        supplied_ -= slot.expected;
        slot.expected = brings;
        return true;
    }

    bool LoadPage(uint32_t page, uint32_t size, uint64_t dataOffset) {
        if (loaded_ >= count_ || static_cast<int32_t>(page) > highest_) return false;
        PageSlot& slot = slots_[page];
        if (slot.bufferPage == 0) return false;  // a number the checking pass did not meet
        printf("It is a cb?? or CX?? chunk! Page %" PRIu32 " at offset %" PRIu64 " (loading)\n",
               page, dataOffset);
        uint8_t* memory = cartridge_->image + size_t{slot.bufferPage - 1} * kPageSize;
        size_t got;
        // Data that ends early leaves the rest of the page zero, also where
        // an earlier chunk of the same number had filled more of it.
        Read(memory, std::min(size, kPageSize), &got);
        if (slot.filled > got) memset(memory + got, 0, slot.filled - got);
        slot.filled = static_cast<uint16_t>(got);
        if (size != kPageSize) {
            printf("Warning: chunk with size &%04" PRIx32
                   " instead of &40000 was truncated/expanded\n",
                   size);
        }
        if (page < kPagesPerBank) cartridge_->pages[page] = memory;
        if (cartridge_->bankTable) cartridge_->bankTable[page] = memory;
        cartridge_->ownPages[page] = memory;
        // For page numbers past the table the address is where such an entry
        // would lie; it is computed as a number, never formed as a pointer.
        uintptr_t entry = reinterpret_cast<uintptr_t>(cartridge_->pages) +
                          uintptr_t{page} * sizeof(cartridge_->pages[0]);
        printf("Load ROM %" PRIu32 " = 0x%08" PRIxPTR " (%" PRIx32 ")\n", page, entry, size);
        ++loaded_;
        return true;
    }

    bool Allocate() {
        uint32_t bankCount = (static_cast<uint32_t>(highest_) + kPagesPerBank) / kPagesPerBank;
        uint32_t tableEntries = bankCount * kPagesPerBank;
        size_t tables = (extended_ ? 2 : 1) * size_t{tableEntries} * sizeof(uint8_t*);
        size_t bufferPages = size_t{distinct_} + 1;
        if (bufferPages > (SIZE_MAX - tables) / kPageSize) return false;
        size_t bytes = bufferPages * kPageSize + tables;
        uint8_t* image = static_cast<uint8_t*>(calloc(1, bytes));
        if (!image) return false;
        HintHugePages(image, bytes, supplied_ >= uint64_t{distinct_} * kPageSize);
        cartridge_->image = image;

        cartridge_->bankTable = nullptr;
        cartridge_->bankCount = static_cast<uint16_t>(bankCount);
        cartridge_->bankSelectFrom =
            static_cast<uint16_t>(extended_ ? kPageSize - bankCount : kPageSize);
        cartridge_->currentBank = 0;
        uint32_t pages = static_cast<uint32_t>(highest_) + 1;
        mirrorPeriod_ = 1;
        while (mirrorPeriod_ < static_cast<int32_t>(std::min(pages, kPagesPerBank))) {
            mirrorPeriod_ *= 2;
        }

        uint8_t* emptyPage = image + size_t{distinct_} * kPageSize;
        std::fill(std::begin(cartridge_->pages), std::end(cartridge_->pages), emptyPage);
        auto tableStart = reinterpret_cast<uint8_t**>(emptyPage + kPageSize);
        if (extended_) {
            cartridge_->bankTable = tableStart;
            std::fill(tableStart, tableStart + tableEntries, emptyPage);
            tableStart += tableEntries;
        }
        cartridge_->ownPages = tableStart;
        std::fill(tableStart, tableStart + tableEntries, nullptr);
        return true;
    }

    void Mirror() {
        int32_t period = mirrorPeriod_;
        if (period >= static_cast<int32_t>(kPagesPerBank)) return;
        for (int32_t i = period; i < static_cast<int32_t>(kPagesPerBank); ++i) {
            printf("Configuring mirror page %" PRId32 "/%" PRId32 "\n", i, period);
            cartridge_->pages[i] = cartridge_->pages[i % period];
        }
        if (!cartridge_->bankTable) return;
        for (uint32_t bank = 0; bank < cartridge_->bankCount; ++bank) {
            uint8_t** table = cartridge_->bankTable + bank * kPagesPerBank;
            for (int32_t i = period; i < static_cast<int32_t>(kPagesPerBank); ++i) {
                table[i] = table[i % period];
            }
        }
    }

    FILE* file_;
    CartridgeImageData* cartridge_ = nullptr;
    bool loading_ = false;
    bool extended_ = false;
    uint32_t riffSize_ = 0;
    uint64_t fileOffset_ = 0;  // where file_ stands, to skip seeks that go nowhere
    int32_t highest_ = -1;
    uint32_t count_ = 0;         // page chunks met by the checking pass
    uint32_t loaded_ = 0;        // page chunks met by the loading pass so far
    uint32_t distinct_ = 0;      // page numbers met by the checking pass: the buffer pages
    uint64_t supplied_ = 0;      // bytes the last chunk of each of them brings
    PageSlot* slots_ = nullptr;  // per page number
    int32_t mirrorPeriod_ = 1;
};

uint64_t SavedFileLength(uint32_t bankCount) {
    return 12 + uint64_t{bankCount} * kSavedBankSize;
}

bool WriteImage(const CartridgeImageData* cartridge, int fd) {
    uint8_t header[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'X', 'M', 'E'};
    PutLittleEndian32(header + 4, cartridge->bankCount * kSavedBankSize + 4);
    if (!files::WriteAll(fd, header, sizeof header)) return false;
    uint32_t pageCount = cartridge->bankCount * kPagesPerBank;
    for (uint32_t j = 0; j < pageCount; ++j) {
        uint8_t chunk[8] = {'C', 'X', static_cast<uint8_t>(j >> 8), static_cast<uint8_t>(j)};
        PutLittleEndian32(chunk + 4, kPageSize);
        // A page number the file held keeps its own data even where a mirror
        // hides it; one it did not hold is saved as what the cartridge shows.
        const uint8_t* memory =
            cartridge->ownPages[j] ? cartridge->ownPages[j] : cartridge->bankTable[j];
        if (!files::WriteAll(fd, chunk, sizeof chunk) || !files::WriteAll(fd, memory, kPageSize))
            return false;
    }
    return true;
}

// The user's own folder for recovery copies, or "" when there is none to
// be had: on Haiku in the user's settings folder, elsewhere the user's
// state folder as the XDG base directories define it (a relative
// $XDG_STATE_HOME counts as unset).
std::string RecoveryFolder() {
#ifdef __HAIKU__
    char settings[PATH_MAX];
    if (find_directory(B_USER_SETTINGS_DIRECTORY, -1, false, settings, sizeof settings) != B_OK)
        return "";
    return std::string(settings) + "/duoslot/recovery";
#else
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/duoslot/recovery";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/duoslot/recovery";
    return "";
#endif
}

// Through the safe-write helper: a new file beside the old one renamed over
// it, or the file itself rewritten from a recovery copy.
bool Save(CartridgeImageData* cartridge) {
    std::string folder = RecoveryFolder();
    files::SafeWrite::Options options;
    options.length = static_cast<int64_t>(SavedFileLength(cartridge->bankCount));
    options.recoveryFolder = folder.empty() ? nullptr : folder.c_str();
    files::SafeWrite::Report report;
    bool saved = files::WriteWhole(
        cartridge->path, options, [&](int fd) { return WriteImage(cartridge, fd); }, &report);
    free(cartridge->recoveryCopy);
    cartridge->recoveryCopy = nullptr;
    if (!report.recoveryCopy.empty()) {
        printf("Recovery copy kept: %s\n", report.recoveryCopy.c_str());
        cartridge->recoveryCopy = strdup(report.recoveryCopy.c_str());
    } else if (report.withoutCopy) {
        printf("No room for a recovery copy: written in place without one\n");
    }
    if (report.folderSyncError != 0)
        printf("Folder not synced after the save: %s\n", strerror(report.folderSyncError));
    return saved;
}

}  // namespace

CartridgeImageData* LoadCPR(const char* path) {
    printf("File: %s\n", path);
    // Said before the file is read: a save cut short may have left it
    // unreadable, and the copy is what the user then needs.
    if (char* copy = FindRecoveryCopyCPR(path)) {
        printf("Recovery copy of an earlier save: %s\n", copy);
        free(copy);
    }
    // The handle is only read; read and write comes first because that is
    // how the file has always been opened, read only lets read-only files
    // load too. Neither open waits, and what is no regular file (a FIFO would
    // block the first read for ever) is refused like a file that can't be
    // opened.
    int fd = files::OpenRegularFile(path, O_RDWR);
    if (fd < 0) fd = files::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    CartridgeImageData* cartridge = Loader(file).Load(path);
    fclose(file);
    return cartridge;
}

void FreeCPR(CartridgeImageData* cartridge) {
    if (!cartridge) return;
    free(cartridge->recoveryCopy);
    free(cartridge->path);
    free(cartridge->image);
    free(cartridge);
}

// A read at the top of a page; in the bank-select zone of page 0 it switches
// first, then reads the new bank's byte.
void ReadTopOfPageCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset,
                      uint8_t* value) {
    // The top bankCount bytes of page 0 select the bank: 0x3FFF bank 0,
    // 0x3FFE bank 1, and so on downward.
    if (page == 0) {
        uint32_t bank = 0x3FFFu - offset;
        if (bank != cartridge->currentBank) {
            cartridge->currentBank = static_cast<uint16_t>(bank);
            memcpy(cartridge->pages, cartridge->bankTable + bank * kPagesPerBank,
                   sizeof cartridge->pages);
        }
    }
    *value = cartridge->pages[page][offset];
}

void WriteCPR(CartridgeImageData* cartridge, uint8_t page, uint16_t offset, uint8_t value) {
    if (!cartridge->bankTable) return;
    uint32_t flashAddress = cartridge->currentBank * kBankStride + page * kPageStride + offset;
    uint8_t phase = cartridge->flashPhase;
    printf("XPR Write detected phase: %2" PRIu32 " (value=&%02" PRIx32 ", flashAddress=0x%08" PRIx32
           ")\n",
           uint32_t{phase}, uint32_t{value}, flashAddress);

    // The command addresses carry no bank bits, so sequences start only in
    // bank 0; the final erase or program write is not address-checked.
    uint8_t next = kIdle;
    switch (phase) {
        case kIdle:
            if (value == 0xAA && flashAddress == kUnlockAddress1) next = kUnlocked1;
            break;
        case kUnlocked1:
            if (value == 0x55 && flashAddress == kUnlockAddress2) next = kUnlocked2;
            break;
        case kUnlocked2:
            if (value == 0x80 && flashAddress == kUnlockAddress1) next = kEraseSetUp;
            if (value == 0xA0 && flashAddress == kUnlockAddress1) next = kProgramReady;
            break;
        case kEraseSetUp:
            if (value == 0xAA && flashAddress == kUnlockAddress1) next = kEraseUnlocked1;
            break;
        case kEraseUnlocked1:
            if (value == 0x55 && flashAddress == kUnlockAddress2) next = kEraseReady;
            break;
        case kEraseReady:
            if (value == 0x30) {
                // Erased flash reads 0x00 here, not 0xFF.
                memset(cartridge->pages[page] + (offset & kSectorMask), 0x00, kSectorSize);
                cartridge->modified = 1;
            }
            break;
        case kProgramReady:
            // Programming can only set bits, so the value is ORed in.
            cartridge->pages[page][offset] |= value;
            cartridge->modified = 1;
            break;
        default:
            break;
    }
    cartridge->flashPhase = next;
}

char* FindRecoveryCopyCPR(const char* path) {
    try {
        std::string copy = files::FindRecoveryCopy(RecoveryFolder().c_str(), path);
        return copy.empty() ? nullptr : strdup(copy.c_str());
    } catch (...) {
        return nullptr;  // no memory for the names
    }
}

bool SaveCPR(CartridgeImageData* cartridge) {
    if (!cartridge->bankTable) return false;
    try {
        return Save(cartridge);
    } catch (...) {
        // No memory for the helper's names: the file is as it was, or a
        // recovery copy stays, which the next load of the file reports.
        return false;
    }
}
