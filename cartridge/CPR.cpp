#include "cartridge/CPR.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "cartridge/ByteOrder.h"
#include "cartridge/Chunks.h"
#include "files/SafeWrite.h"

#ifdef __HAIKU__
#include <FindDirectory.h>
#endif

namespace {

constexpr uint32_t kPageSize = kPageSizeCPR;
constexpr uint32_t kPagesPerBank = kPagesPerBankCPR;
constexpr uint32_t kBankStride = 0x80000;  // flash address step of one bank
constexpr uint32_t kPageStride = 0x4000;   // flash address step of one page
// What one bank takes in a saved file: 32 chunks of an 8-byte header and a
// full page, 0x80100 bytes.
constexpr uint32_t kSavedBankSize = kPagesPerBank * (kChunkHeaderSizeCPR + kPageSize);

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
// pass that fills it. Both passes are walks of one ChunkWalkCPR, so they
// recognise the same chunks; the loading pass still checks every index
// against what the checking pass counted, because the file may have changed
// in between.
//
// A page number gets one buffer page however many chunks the file holds for
// it: the last chunk of a number is what the cartridge shows and saves, so
// each later one simply replaces the earlier one's data. The buffer is thus
// bounded by the distinct page numbers, not by the chunks, which a small file
// can repeat by the hundred thousand.
//
// Without a report it prints the trace lines; with one, nothing, and the
// report says what it found and why it refused a file.
class Loader : private ChunkListenerCPR {
public:
    Loader(FILE* file, LoadReportCPR* report) : walk_(file), report_(report) {}
    ~Loader() {
        FreeCPR(cartridge_);
        free(slots_);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    CartridgeImageData* Load(const char* path) {
        if (!Run(path)) return nullptr;
        CartridgeImageData* loaded = cartridge_;
        cartridge_ = nullptr;
        return loaded;
    }

private:
    // The module's trace lines; a load that reports prints none.
    __attribute__((format(printf, 2, 3))) void Trace(const char* format, ...) const {
        if (report_) return;
        va_list arguments;
        va_start(arguments, format);
        vprintf(format, arguments);
        va_end(arguments);
    }

    // Notes why the file is refused; false, for the caller to return.
    bool Refuse(RefusalCPR why, int error = 0) {
        if (report_) {
            report_->refusal = why;
            report_->error = error;
        }
        return false;
    }

    bool Run(const char* path) {
        if (!ReadHeader()) return false;
        slots_ = static_cast<PageSlot*>(calloc(PageNumbersCPR(extended_), sizeof(PageSlot)));
        if (!slots_) return Refuse(RefusalCPR::kNoMemory);
        cartridge_ = static_cast<CartridgeImageData*>(calloc(1, sizeof(CartridgeImageData)));
        if (!cartridge_) return Refuse(RefusalCPR::kNoMemory);
        size_t length = strlen(path) + 1;
        cartridge_->path = static_cast<char*>(malloc(length));
        if (!cartridge_->path) return Refuse(RefusalCPR::kNoMemory);
        memcpy(cartridge_->path, path, length);

        // A walk cut short by the end of the file still ends the checking
        // pass: the page count is reported before the load is refused.
        bool walked = Walk();
        Trace("Found %" PRId32 " pages\n", highest_ + 1);
        if (!walked) return false;
        if (walk_.Position() != riffSize_) return Refuse(RefusalCPR::kSizesDisagree);
        if (slots_[0].bufferPage == 0) return Refuse(RefusalCPR::kNoPage0);
        if (!Allocate()) return Refuse(RefusalCPR::kNoMemory);

        walk_.Rewind();
        Trace("%s with %" PRIu32 " 512KB pages (%" PRIu32 " 16K pages allocated)\n",
              extended_ ? "Extended cartridge" : "Cartridge", uint32_t{cartridge_->bankCount},
              distinct_);

        loading_ = true;
        if (!ReadHeader() || !Walk()) return false;
        if (walk_.Position() != riffSize_) return Refuse(RefusalCPR::kSizesDisagree);
        Mirror();
        if (report_) {
            report_->mirrorPeriod = mirrorPeriod_;
            report_->periodFromNbbk = lastNbbk_ >= 0;
        }
        return true;
    }

    bool ReadHeader() {
        uint8_t header[kRiffHeaderSizeCPR];
        if (!walk_.ReadHeader(header)) {
            return Refuse(walk_.Error() != 0 ? RefusalCPR::kCannotRead : RefusalCPR::kShortHeader,
                          walk_.Error());
        }
        uint32_t riffSize = LittleEndian32(header + 4);
        // Each byte is printed as the one character it is.
        Trace("Found chunk of size: %" PRIu32 "\n", riffSize);
        Trace("Id: %c%c%c%c\n", header[0], header[1], header[2], header[3]);
        Trace("Content: %c%c%c%c\n", header[8], header[9], header[10], header[11]);
        bool extended = false;
        switch (CheckRiffHeaderCPR(header, &extended)) {
            case RiffHeaderCPR::kNotRiff:
                if (report_) memcpy(report_->bytes, header, 4);
                return Refuse(RefusalCPR::kNotRiff);
            case RiffHeaderCPR::kUnknownForm:
                if (report_) memcpy(report_->bytes, header + 8, 4);
                return Refuse(RefusalCPR::kUnknownForm);
            case RiffHeaderCPR::kValid:
                break;
        }
        Trace("Valid CPR\n");
        if (!loading_) {
            riffSize_ = riffSize;
            extended_ = extended;
            if (report_) report_->riffSize = riffSize;
            return true;
        }
        // A file rewritten between the passes must not be loaded against a
        // buffer sized for the old one.
        if (riffSize != riffSize_ || extended != extended_) return Refuse(RefusalCPR::kChanged);
        return true;
    }

    bool Walk() {
        WalkEndCPR end = walk_.Walk(riffSize_, extended_, this);
        if (report_) {
            report_->position = walk_.Position();
            report_->hasLastChunk = walk_.LastChunk() != nullptr;
            if (report_->hasLastChunk) report_->lastChunk = *walk_.LastChunk();
        }
        switch (end) {
            case WalkEndCPR::kComplete:
                return true;
            case WalkEndCPR::kFileEnds:
                return Refuse(RefusalCPR::kEndsEarly);
            case WalkEndCPR::kReadError:
                return Refuse(RefusalCPR::kCannotRead, walk_.Error());
            case WalkEndCPR::kStopped:
                break;  // the chunk's handler said why
        }
        return false;
    }

    bool Chunk(const ChunkCPR& chunk) override {
        Trace("Found chunk of size: %" PRIu32 "\n", chunk.size);
        switch (chunk.role) {
            case ChunkRoleCPR::kPage:
                return loading_ ? LoadPage(chunk) : CountPage(chunk);
            case ChunkRoleCPR::kMirrorPeriod:
                // Read in the loading pass only: mirroring comes after it.
                if (loading_) TakeMirrorPeriod(chunk);
                return true;
            default:
                Found(chunk);
                return true;
        }
    }

    // The report's entry for a chunk of the loading pass, or null when no
    // one asked for the chunks.
    ChunkFoundCPR* Found(const ChunkCPR& chunk) {
        if (!loading_ || !report_ || !report_->listChunks) return nullptr;
        report_->chunks.push_back({chunk, 0, 0, false, -1});
        return &report_->chunks.back();
    }

    bool CountPage(const ChunkCPR& chunk) {
        uint32_t page = chunk.page;
        Trace("It is a cb?? or CX?? chunk! Page %" PRIu32 " at offset %" PRIu64 " (checking)\n",
              page, chunk.dataOffset);
        if (static_cast<int32_t>(page) > highest_) highest_ = static_cast<int32_t>(page);
        ++count_;
        PageSlot& slot = slots_[page];
        if (slot.bufferPage == 0) slot.bufferPage = ++distinct_;
        uint16_t brings = static_cast<uint16_t>(std::min(chunk.size, kPageSize));
        supplied_ += brings;
        supplied_ -= slot.expected;
        slot.expected = brings;
        return true;
    }

    bool LoadPage(const ChunkCPR& chunk) {
        uint32_t page = chunk.page;
        if (loaded_ >= count_ || static_cast<int32_t>(page) > highest_)
            return Refuse(RefusalCPR::kChanged);
        PageSlot& slot = slots_[page];
        // A number the checking pass did not meet.
        if (slot.bufferPage == 0) return Refuse(RefusalCPR::kChanged);
        Trace("It is a cb?? or CX?? chunk! Page %" PRIu32 " at offset %" PRIu64 " (loading)\n",
              page, chunk.dataOffset);
        uint8_t* memory = cartridge_->image + size_t{slot.bufferPage - 1} * kPageSize;
        // Data that ends early leaves the rest of the page zero, also where
        // an earlier chunk of the same number had filled more of it.
        size_t got = walk_.Read(memory, std::min(chunk.size, kPageSize));
        if (slot.filled > got) memset(memory + got, 0, slot.filled - got);
        slot.filled = static_cast<uint16_t>(got);
        if (chunk.size != kPageSize) {
            Trace("Warning: chunk with size &%04" PRIx32
                  " instead of &40000 was truncated/expanded\n",
                  chunk.size);
        }
        if (page < kPagesPerBank) cartridge_->pages[page] = memory;
        if (cartridge_->bankTable) cartridge_->bankTable[page] = memory;
        cartridge_->ownPages[page] = memory;
        // For page numbers past the table the address is where such an entry
        // would lie; it is computed as a number, never formed as a pointer.
        uintptr_t entry = reinterpret_cast<uintptr_t>(cartridge_->pages) +
                          uintptr_t{page} * sizeof(cartridge_->pages[0]);
        Trace("Load ROM %" PRIu32 " = 0x%08" PRIxPTR " (%" PRIx32 ")\n", page, entry, chunk.size);
        ++loaded_;
        if (ChunkFoundCPR* found = Found(chunk)) {
            found->held = static_cast<uint32_t>(got);
            auto earlier = lastOfPage_.find(page);
            if (earlier != lastOfPage_.end()) found->replaces = earlier->second;
            lastOfPage_[page] = static_cast<int64_t>(report_->chunks.size() - 1);
        }
        return true;
    }

    // The last "NBBK" that can serve counts, wherever it stands.
    void TakeMirrorPeriod(const ChunkCPR& chunk) {
        uint8_t data[2];
        size_t got = walk_.Read(data, sizeof data);
        ChunkFoundCPR* found = Found(chunk);
        if (found) found->held = static_cast<uint32_t>(got);
        if (got != sizeof data) return;  // ends early: nothing to take
        int16_t period;
        bool serves = NbbkMirrorPeriodCPR(data, &period);
        if (found) found->value = period;
        if (!serves) return;
        mirrorPeriod_ = period;
        Trace("Obtained pages per slot from NBBK chunk: %" PRId32 "\n", int32_t{period});
        int64_t index = found ? static_cast<int64_t>(report_->chunks.size() - 1) : 0;
        if (found) {
            found->taken = true;
            found->replaces = lastNbbk_;
        }
        lastNbbk_ = index;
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
        mirrorPeriod_ = MirrorPeriodCPR(highest_);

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
            Trace("Configuring mirror page %" PRId32 "/%" PRId32 "\n", i, period);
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

    ChunkWalkCPR walk_;
    LoadReportCPR* report_;  // null: the module's load, which traces
    CartridgeImageData* cartridge_ = nullptr;
    bool loading_ = false;
    bool extended_ = false;
    uint32_t riffSize_ = 0;
    int32_t highest_ = -1;
    uint32_t count_ = 0;         // page chunks met by the checking pass
    uint32_t loaded_ = 0;        // page chunks met by the loading pass so far
    uint32_t distinct_ = 0;      // page numbers met by the checking pass: the buffer pages
    uint64_t supplied_ = 0;      // bytes the last chunk of each of them brings
    PageSlot* slots_ = nullptr;  // per page number
    int32_t mirrorPeriod_ = 1;
    // For the report: the last taken "NBBK" (its index in the chunks when
    // they are listed; -1 for none), and each page number's last chunk.
    int64_t lastNbbk_ = -1;
    std::map<uint32_t, int64_t> lastOfPage_;
};

uint64_t SavedFileLength(uint32_t bankCount) {
    return 12 + uint64_t{bankCount} * kSavedBankSize;
}

bool WriteImage(const CartridgeImageData* cartridge, int fd) {
    uint8_t header[kRiffHeaderSizeCPR];
    PutRiffHeaderCPR(header, true, cartridge->bankCount * kSavedBankSize + 4);
    if (!files::WriteAll(fd, header, sizeof header)) return false;
    uint32_t pageCount = cartridge->bankCount * kPagesPerBank;
    for (uint32_t j = 0; j < pageCount; ++j) {
        uint8_t chunk[kChunkHeaderSizeCPR];
        PutPageChunkHeaderCPR(chunk, true, j, kPageSize);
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

// The load both LoadCPR and LoadWithReportCPR are: tracing without a
// report, quiet with one.
CartridgeImageData* Load(const char* path, LoadReportCPR* report) {
    // The handle is only read; read and write comes first because that is
    // how the file has always been opened, read only lets read-only files
    // load too. Neither open waits, and what is no regular file (a FIFO would
    // block the first read for ever) is refused like a file that can't be
    // opened.
    int fd = files::OpenRegularFile(path, O_RDWR);
    if (fd < 0) fd = files::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (report) {
            report->refusal = RefusalCPR::kCannotOpen;
            report->error = errno;
        }
        return nullptr;
    }
    std::unique_ptr<FILE, decltype(&fclose)> file(fdopen(fd, "rb"), &fclose);
    if (!file) {
        if (report) {
            report->refusal = RefusalCPR::kCannotOpen;
            report->error = errno;
        }
        close(fd);
        return nullptr;
    }
    struct stat status;
    if (report && fstat(fd, &status) == 0) report->fileLength = status.st_size;
    return Loader(file.get(), report).Load(path);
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
    return Load(path, nullptr);
}

CartridgeImageData* LoadWithReportCPR(const char* path, LoadReportCPR* report) {
    bool listChunks = report->listChunks;
    *report = LoadReportCPR();
    report->listChunks = listChunks;
    try {
        return Load(path, report);
    } catch (const std::bad_alloc&) {
        // The list of chunks found no room; the loader freed what it had.
        report->chunks.clear();
        report->refusal = RefusalCPR::kNoMemory;
        return nullptr;
    }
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
