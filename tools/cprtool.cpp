// cprtool: shows what is in a cartridge image and why it won't load, makes
// images from flat binaries and page files, writes an image's pages out,
// compares two images page by page, and converts between the plain (.cpr)
// and extended (.xpr) forms. The cartridge library does the loading; this
// tool walks the RIFF chunks itself only to describe a file's layout and to
// explain a refused file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/CPR.h"
#include "files/SafeWrite.h"

#ifndef DUOSLOT_VERSION
#define DUOSLOT_VERSION "unknown"
#endif

namespace {

constexpr size_t kPageSize = 16384;
constexpr uint32_t kPagesPerBank = 32;
constexpr uint32_t kMaxExtendedPages = 65536;

const char kSynopsis[] =
    "usage: cprtool info FILE\n"
    "       cprtool build OUT.cpr|OUT.xpr [--from FILE] [PAGE=FILE]... [PAGEFILE]...\n"
    "       cprtool extract IN DIR\n"
    "       cprtool diff [--bytes] A B\n"
    "       cprtool convert IN OUT.cpr|OUT.xpr\n"
    "       cprtool help | --help | -h | --version\n";

const char kDetails[] =
    "\n"
    "info     the file's chunks with their offsets and sizes, warnings where the\n"
    "         loader fills, cuts or replaces a page, and what each page number\n"
    "         reads as; for a file the loader refuses, the reason\n"
    "build    an image of 16 KB pages: --from FILE and each PAGEFILE (at most\n"
    "         16 KB) fill the next pages from page 0 on, PAGE=FILE fills page PAGE\n"
    "         (and the pages after it when FILE is longer); the last page of a\n"
    "         file is padded with zeros; pages not given are left out of the image\n"
    "extract  writes each page the file holds to DIR/page-NN.bin\n"
    "diff     lists the page numbers whose contents differ, as the cartridge\n"
    "         shows them, with the differing bytes and their values in A and B: a\n"
    "         few rows of each page, or all of them with --bytes\n"
    "convert  plain to extended or back\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, loaded or written, 2 bad\n"
    "arguments; for diff: 0 no page differs, 1 some differ, 2 trouble.\n";

// A problem with the arguments: what is wrong, then the synopsis.
int Usage(const std::string& problem = "") {
    if (!problem.empty()) fprintf(stderr, "cprtool: %s\n", problem.c_str());
    fputs(kSynopsis, stderr);
    if (!problem.empty()) fputs("(cprtool --help tells more)\n", stderr);
    return 2;
}

int Help() {
    fputs(kSynopsis, stdout);
    fputs(kDetails, stdout);
    return 0;
}

int Fail(const std::string& message) {
    fprintf(stderr, "cprtool: %s\n", message.c_str());
    return 1;
}

enum class Form { kUnknown, kPlain, kExtended };

Form FormOfName(const std::string& name) {
    if (name.size() < 4) return Form::kUnknown;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return tolower(c); });
    if (end == ".cpr") return Form::kPlain;
    if (end == ".xpr") return Form::kExtended;
    return Form::kUnknown;
}

uint32_t PageLimit(Form form) {
    return form == Form::kPlain ? kPagesPerBank : kMaxExtendedPages;
}

std::string FormName(Form form) {
    return form == Form::kPlain ? "a plain image" : "an extended image";
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

// "3" or "3-7".
std::string Span(uint32_t first, uint32_t last) {
    return first == last ? Number(first) : Number(first) + "-" + Number(last);
}

// "page 3" or "pages 3-7".
std::string Pages(uint32_t first, uint32_t last) {
    return (first == last ? "page " : "pages ") + Span(first, last);
}

std::string PageRangeOf(Form form) {
    return Pages(0, PageLimit(form) - 1);
}

// The loader traces every chunk on standard output; the tool's own output
// goes there too, so the trace is sent to /dev/null while it loads.
CartridgeImageData* LoadQuietly(const std::string& path) {
    fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, 1);
    if (null >= 0) close(null);
    CartridgeImageData* cartridge = LoadCPR(path.c_str());
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    return cartridge;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

std::string Printable(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
            text += static_cast<char>(bytes[i]);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            text += escaped;
        }
    }
    return text;
}

std::string Quoted(const uint8_t* id) {
    return "\"" + Printable(id, 4) + "\"";
}

// The file's length, or -1 where it has none (a pipe, a device).
int64_t FileLength(FILE* file) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return status.st_size;
}

// Where a file that ends before the chunk header at offset `header` ends, in
// words that name an offset inside it.
std::string WhereItEnds(FILE* file, uint64_t header, uint32_t riffSize, const uint8_t* lastId,
                        uint64_t lastChunk, uint32_t lastSize) {
    std::string promise = "; the RIFF size promises " + Number(riffSize + 8ull) + " bytes";
    int64_t length = FileLength(file);
    if (length < 0) return "the file ends before the chunk header at offset " + Number(header);
    std::string ends = "the file ends at offset " + Number(length);
    if (static_cast<uint64_t>(length) > header)
        return ends + ", inside the chunk header at offset " + Number(header) + promise;
    if (lastChunk == 0) return ends + ", right behind the RIFF header" + promise;
    if (static_cast<uint64_t>(length) < lastChunk + 8 + lastSize) {
        return ends + ", inside the data of the chunk at offset " + Number(lastChunk) + " (" +
               Quoted(lastId) + " of " + Number(lastSize) + " bytes)" + promise;
    }
    return ends + ", right behind the chunk at offset " + Number(lastChunk) + promise;
}

// Opens an image to read as the loader does: never waiting on the open, and
// only a regular file (a FIFO would block the first read for ever).
FILE* OpenImage(const std::string& path) {
    int fd = files::OpenRegularFile(path.c_str(), O_RDONLY);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!file && fd >= 0) close(fd);
    return file;
}

std::string OpenError() {
    return errno == EINVAL ? "not a regular file" : std::string(strerror(errno));
}

// Why the loader refused a file, found by walking it the loader's way.
std::string WhyRefused(const std::string& path) {
    FILE* file = OpenImage(path);
    if (!file) return "cannot open: " + OpenError();
    std::string reason;
    uint8_t header[12];
    size_t got = fread(header, 1, sizeof header, file);
    if (got < sizeof header) {
        reason = ferror(file) ? "cannot read: " + std::string(strerror(errno))
                              : "not a RIFF file (shorter than the 12-byte RIFF header)";
    } else if (memcmp(header, "RIFF", 4) != 0) {
        reason = "not a RIFF file (it starts with \"" + Printable(header, 4) + "\")";
    } else if (memcmp(header + 8, "AMS!", 4) != 0 && memcmp(header + 8, "CXME", 4) != 0) {
        reason = "unknown form type \"" + Printable(header + 8, 4) +
                 "\" (a plain image has \"AMS!\", an extended one \"CXME\")";
    } else {
        bool extended = memcmp(header + 8, "CXME", 4) == 0;
        uint32_t riffSize = LittleEndian32(header + 4);
        uint64_t walk = 4;
        bool page0 = false;
        uint8_t lastId[4] = {};
        uint64_t lastChunk = 0;  // offset of the last chunk header read, 0 for none
        uint32_t lastSize = 0;
        while (walk < riffSize && reason.empty()) {
            uint8_t chunk[8];
            if (fread(chunk, 1, sizeof chunk, file) != sizeof chunk) {
                reason = ferror(file)
                             ? "cannot read: " + std::string(strerror(errno))
                             : WhereItEnds(file, walk + 8, riffSize, lastId, lastChunk, lastSize);
                break;
            }
            uint32_t size = LittleEndian32(chunk + 4);
            memcpy(lastId, chunk, 4);
            lastChunk = walk + 8;
            lastSize = size;
            if (extended ? chunk[0] == 'C' && chunk[1] == 'X' && chunk[2] == 0 && chunk[3] == 0
                         : memcmp(chunk, "cb00", 4) == 0) {
                page0 = true;
            }
            if (fseeko(file, static_cast<off_t>(walk + 16 + size), SEEK_SET) != 0) {
                reason = "cannot read: " + std::string(strerror(errno));
            }
            walk += 8 + uint64_t{size};
        }
        if (reason.empty() && walk != riffSize) {
            reason = "chunk sizes don't add up to the RIFF size: the chunks take " + Number(walk) +
                     " bytes, the RIFF size is " + Number(riffSize);
            if (lastChunk != 0) {
                reason += " (the last chunk, at offset " + Number(lastChunk) + ", claims " +
                          Number(lastSize) + " bytes)";
            }
        } else if (reason.empty() && !page0) {
            reason = "no page 0 (a cartridge starts from its page 0)";
        } else if (reason.empty()) {
            reason = "cannot be loaded (not enough memory)";
        }
    }
    fclose(file);
    return reason;
}

CartridgeImageData* LoadOrExplain(const std::string& path, int* status) {
    CartridgeImageData* cartridge = LoadQuietly(path);
    if (!cartridge) *status = Fail(path + ": " + WhyRefused(path));
    return cartridge;
}

// The page table the cartridge shows for page numbers 0 .. bankCount*32-1.
uint8_t** ShownPages(CartridgeImageData* cartridge) {
    return cartridge->bankTable ? cartridge->bankTable : cartridge->pages;
}

// What a page number shows, in words.
struct PageView {
    enum Kind { kHeld, kMirror, kEmpty } kind;
    uint32_t source;  // for a mirror: the page number it repeats
    bool hidden;      // the file held this page, but a mirror covers it
};

std::vector<PageView> Views(CartridgeImageData* cartridge) {
    uint32_t count = cartridge->bankCount * kPagesPerBank;
    std::map<const uint8_t*, uint32_t> owner;
    for (uint32_t j = 0; j < count; ++j) {
        if (cartridge->ownPages[j]) owner[cartridge->ownPages[j]] = j;
    }
    uint8_t** shown = ShownPages(cartridge);
    std::vector<PageView> views;
    for (uint32_t j = 0; j < count; ++j) {
        auto found = owner.find(shown[j]);
        bool held = cartridge->ownPages[j] != nullptr;
        if (found == owner.end()) {
            views.push_back({PageView::kEmpty, 0, held});
        } else if (found->second == j) {
            views.push_back({PageView::kHeld, j, false});
        } else {
            views.push_back({PageView::kMirror, found->second, held});
        }
    }
    return views;
}

// One chunk of the file as the loader walks it.
struct ChunkEntry {
    uint64_t offset;   // of the chunk header in the file
    uint32_t size;     // as the header gives it
    int32_t page;      // the page number it loads as, -1 for a chunk that is no page
    std::string what;  // for any other chunk: its id and what the loader makes of it
    bool whole;        // a page chunk of exactly one page, all in the file, no warning
};

struct Summary {
    uint32_t pageChunks = 0;
    int32_t highest = -1;
    int32_t nbbk = 0;  // the last usable "NBBK" value, 0 for none
    uint32_t riffSize = 0;
    int64_t fileLength = -1;
    std::vector<ChunkEntry> chunks;
    std::vector<std::string> warnings;  // each starts with the offset it concerns
};

// Walks the chunks the loader's way and notes what the loader keeps of each
// and where it silently mends the file.
class Survey {
public:
    Survey(Summary* summary, bool extended) : summary_(summary), extended_(extended) {}

    void Chunk(const uint8_t* id, uint32_t size, uint64_t offset, FILE* file) {
        ChunkEntry entry{offset, size, -1, "", false};
        int32_t page = PageNumber(id);
        if (page >= 0) {
            entry.page = page;
            entry.whole = Page(page, size, offset);
        } else if (memcmp(id, "NBBK", 4) == 0) {
            entry.what = Nbbk(size, offset, file);
        } else if (IsPageId(id, !extended_)) {
            Warn(offset, "a " + std::string(extended_ ? "\"cb\"" : "\"CX\"") +
                             " page chunk is not used in " +
                             (extended_ ? "an extended image" : "a plain image"));
            entry.what = Quoted(id) + ", not used";
        } else if (!extended_ && IsPageId(id, false)) {
            Warn(offset, Quoted(id) + " is not used: a plain image has pages 0-31");
            entry.what = Quoted(id) + ", not used";
        } else {
            entry.what = Quoted(id) + ", not used by the loader";
        }
        summary_->chunks.push_back(entry);
    }

    void End() {
        int64_t length = summary_->fileLength;
        uint64_t end = summary_->riffSize + 8ull;
        if (length >= 0 && static_cast<uint64_t>(length) > end) {
            Warn(end, "the " + Number(length - end) +
                          " bytes from here to the end of the file lie behind the RIFF data and "
                          "are never read");
        }
    }

private:
    static bool IsPageId(const uint8_t* id, bool extended) {
        if (extended) return id[0] == 'C' && id[1] == 'X';
        return id[0] == 'c' && id[1] == 'b' && isdigit(id[2]) && isdigit(id[3]);
    }

    // The page number the loader takes the chunk as, or -1.
    int32_t PageNumber(const uint8_t* id) const {
        if (!IsPageId(id, extended_)) return -1;
        if (extended_) return id[2] << 8 | id[3];
        int32_t page = (id[2] - '0') * 10 + (id[3] - '0');
        return page < static_cast<int32_t>(kPagesPerBank) ? page : -1;
    }

    // Notes a page chunk; true when the loader takes it as it stands.
    bool Page(int32_t page, uint32_t size, uint64_t offset) {
        ++summary_->pageChunks;
        summary_->highest = std::max(summary_->highest, page);
        bool whole = size == kPageSize;
        auto earlier = pageAt_.find(page);
        if (earlier != pageAt_.end()) {
            Warn(offset, "page " + Number(page) + " again: this chunk replaces the one at offset " +
                             Number(earlier->second));
            whole = false;
        }
        pageAt_[page] = offset;
        if (size < kPageSize) {
            Warn(offset, "page " + Number(page) + " has " + Number(size) +
                             " bytes: the loader fills the other " + Number(kPageSize - size) +
                             " with zeros");
        } else if (size > kPageSize) {
            Warn(offset, "page " + Number(page) + " has " + Number(size) +
                             " bytes: the loader takes the first " + Number(kPageSize) +
                             " and skips the other " + Number(size - kPageSize));
        }
        int64_t length = summary_->fileLength;
        uint64_t wanted = std::min<uint64_t>(size, kPageSize);
        uint64_t data = offset + 8;
        if (length >= 0 && static_cast<uint64_t>(length) < data + wanted) {
            uint64_t present = static_cast<uint64_t>(length) > data ? length - data : 0;
            Warn(offset, "the file ends " + Number(present) + " bytes into page " + Number(page) +
                             ": the loader reads the other " + Number(kPageSize - present) +
                             " bytes of the page as zeros");
            whole = false;
        }
        return whole;
    }

    std::string Nbbk(uint32_t size, uint64_t offset, FILE* file) {
        if (!extended_) {
            Warn(offset, "\"NBBK\" is not used in a plain image");
            return "\"NBBK\", not used";
        }
        uint8_t data[2];
        if (size != 2) {
            Warn(offset, "\"NBBK\" of " + Number(size) + " bytes is not used (it must hold 2)");
            return "\"NBBK\", not used";
        }
        if (fread(data, 1, 2, file) != 2) return "\"NBBK\", cut short";
        int16_t value = static_cast<int16_t>(data[0] << 8 | data[1]);
        if (value <= 0) {
            Warn(offset, "\"NBBK\" holds " + std::to_string(value) +
                             ", which is no mirror period: the loader keeps the computed one");
            return "\"NBBK\", not used";
        }
        if (nbbkAt_ != 0) {
            Warn(offset, "\"NBBK\" again: this one replaces the one at offset " + Number(nbbkAt_));
        }
        nbbkAt_ = offset;
        summary_->nbbk = value;
        return "\"NBBK\", mirror period " + Number(value);
    }

    void Warn(uint64_t offset, const std::string& text) {
        summary_->warnings.push_back("offset " + Number(offset) + ": " + text);
    }

    Summary* summary_;
    bool extended_;
    std::map<int32_t, uint64_t> pageAt_;  // page number -> offset of its latest chunk
    uint64_t nbbkAt_ = 0;                 // offset of the last usable "NBBK", 0 for none
};

// Walks the file's chunks for what the loader does not keep: the page chunks,
// the "NBBK" value, the layout and where the loader mends the file.
Summary Summarise(const std::string& path, bool extended) {
    Summary summary;
    FILE* file = OpenImage(path);
    if (!file) return summary;
    summary.fileLength = FileLength(file);
    Survey survey(&summary, extended);
    uint8_t header[12];
    if (fread(header, 1, sizeof header, file) == sizeof header) {
        uint32_t riffSize = LittleEndian32(header + 4);
        summary.riffSize = riffSize;
        uint64_t walk = 4;
        uint8_t chunk[8];
        while (walk < riffSize && fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
            uint32_t size = LittleEndian32(chunk + 4);
            survey.Chunk(chunk, size, walk + 8, file);
            if (fseeko(file, static_cast<off_t>(walk + 16 + size), SEEK_SET) != 0) break;
            walk += 8 + uint64_t{size};
        }
        survey.End();
    }
    fclose(file);
    return summary;
}

// Runs of whole page chunks for consecutive pages share one line.
void PrintChunks(const Summary& summary) {
    printf("chunks:\n");
    const std::vector<ChunkEntry>& chunks = summary.chunks;
    for (size_t i = 0; i < chunks.size();) {
        const ChunkEntry& first = chunks[i];
        size_t end = i + 1;
        if (first.whole) {
            while (end < chunks.size() && chunks[end].whole &&
                   chunks[end].page == chunks[end - 1].page + 1) {
                ++end;
            }
        }
        if (end - i > 1) {
            printf("  offset %" PRIu64 ", %zu chunks of %zu bytes one behind the other: %s\n",
                   first.offset, end - i, kPageSize,
                   Pages(first.page, chunks[end - 1].page).c_str());
        } else if (first.page >= 0) {
            printf("  offset %" PRIu64 ", %" PRIu32 " bytes: page %" PRId32 "\n", first.offset,
                   first.size, first.page);
        } else {
            printf("  offset %" PRIu64 ", %" PRIu32 " bytes: %s\n", first.offset, first.size,
                   first.what.c_str());
        }
        i = end;
    }
}

std::string Describe(const PageView& view) {
    switch (view.kind) {
        case PageView::kHeld:
            return "held in the file";
        case PageView::kMirror:
            return "mirror of page " + Number(view.source);
        case PageView::kEmpty:
            break;
    }
    return "empty, reads &00";
}

// Consecutive page numbers that read alike share a line: held, empty, or
// mirrors of consecutive pages.
void PrintRuns(const std::vector<PageView>& views, uint32_t from, uint32_t to) {
    for (uint32_t j = from; j < to;) {
        const PageView& first = views[j];
        uint32_t end = j + 1;
        while (
            end < to && views[end].kind == first.kind && views[end].hidden == first.hidden &&
            (first.kind != PageView::kMirror || views[end].source == views[end - 1].source + 1)) {
            ++end;
        }
        std::string text = Describe(first);
        if (first.kind == PageView::kMirror && end - j > 1) {
            text = "mirrors of " + Pages(first.source, views[end - 1].source);
        }
        if (first.hidden) text += " (the file's own chunk is hidden)";
        printf("  %s: %s\n", Pages(j, end - 1).c_str(), text.c_str());
        j = end;
    }
}

// Whether pages base+period .. base+31 repeat the first `period` pages of the
// bank, as the loader's mirroring makes them.
bool Repeats(const std::vector<PageView>& views, uint32_t base, uint32_t period) {
    for (uint32_t j = base; j < base + period; ++j) {
        if (views[j].kind == PageView::kMirror) return false;
    }
    for (uint32_t j = base + period; j < base + kPagesPerBank; ++j) {
        uint32_t source = base + (j - base) % period;
        bool same = views[source].kind == PageView::kHeld
                        ? views[j].kind == PageView::kMirror && views[j].source == source
                        : views[j].kind == PageView::kEmpty;
        if (!same) return false;
    }
    return true;
}

void PrintBank(const std::vector<PageView>& views, uint32_t bank, int32_t period) {
    uint32_t base = bank * kPagesPerBank, end = base + kPagesPerBank;
    printf("bank %" PRIu32 " (%s):\n", bank, Pages(base, end - 1).c_str());
    uint32_t repeatFrom = end;
    if (period < static_cast<int32_t>(kPagesPerBank) && Repeats(views, base, period)) {
        repeatFrom = base + period;
    }
    PrintRuns(views, base, repeatFrom);
    if (repeatFrom == end) return;
    std::string hidden;
    for (uint32_t j = repeatFrom; j < end;) {
        if (!views[j].hidden) {
            ++j;
            continue;
        }
        uint32_t last = j;
        while (last + 1 < end && views[last + 1].hidden) ++last;
        hidden += (hidden.empty() ? "" : ", ") + Span(j, last);
        j = last + 1;
    }
    printf("  %s: repeat %s%s\n", Pages(repeatFrom, end - 1).c_str(),
           Pages(base, repeatFrom - 1).c_str(),
           hidden.empty()
               ? ""
               : ("; the file's own chunks for pages " + hidden + " are hidden").c_str());
}

int Info(const std::string& path) {
    int status = 0;
    CartridgeImageData* cartridge = LoadOrExplain(path, &status);
    if (!cartridge) return status;
    bool extended = cartridge->bankTable != nullptr;
    Summary summary = Summarise(path, extended);
    int32_t period = 1;
    while (period < std::min<int32_t>(summary.highest + 1, kPagesPerBank)) period *= 2;

    printf("%s: %s\n", path.c_str(),
           extended ? "extended image (XPR, form \"CXME\")" : "plain image (CPR, form \"AMS!\")");
    if (summary.fileLength >= 0) {
        printf("RIFF size: %" PRIu32 " (the file is %" PRId64 " bytes)\n", summary.riffSize,
               summary.fileLength);
    } else {
        printf("RIFF size: %" PRIu32 "\n", summary.riffSize);
    }
    printf("banks: %" PRIu32 "\n", uint32_t{cartridge->bankCount});
    printf("page chunks: %" PRIu32 "\n", summary.pageChunks);
    if (summary.nbbk > 0) period = summary.nbbk;
    printf("mirror period: %" PRId32 " page%s%s\n", period, period == 1 ? "" : "s",
           summary.nbbk > 0 ? " (from the NBBK chunk)" : "");
    PrintChunks(summary);
    for (const std::string& warning : summary.warnings) printf("warning: %s\n", warning.c_str());
    std::vector<PageView> views = Views(cartridge);
    for (uint32_t bank = 0; bank < cartridge->bankCount; ++bank) PrintBank(views, bank, period);
    FreeCPR(cartridge);
    return 0;
}

using Page = std::pair<uint32_t, std::vector<uint8_t>>;  // page number, 16 KB

void Put32(FILE* out, uint32_t value, bool* ok) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    *ok = *ok && fwrite(bytes, 1, 4, out) == 4;
}

// Through the safe-write helper: a new file beside the target renamed over
// it, so a failed write leaves an existing file as it was.
int WriteImage(const std::string& outPath, Form form, const std::vector<Page>& pages) {
    files::SafeWrite file;
    files::SafeWrite::Options options;
    options.length = static_cast<int64_t>(12 + pages.size() * (8 + kPageSize));
    int fd = file.Begin(outPath.c_str(), options);
    // The stream gets a descriptor of its own: closing it leaves the
    // helper's open for the commit.
    int streamFd = fd >= 0 ? dup(fd) : -1;
    FILE* out = streamFd >= 0 ? fdopen(streamFd, "wb") : nullptr;
    // The temporary name is ours, not the user's: the error names OUT.
    if (!out) {
        int error = errno;
        if (streamFd >= 0) close(streamFd);
        file.Abort();
        return Fail("cannot write " + outPath + ": " + strerror(error));
    }
    bool ok = fwrite("RIFF", 1, 4, out) == 4;
    Put32(out, static_cast<uint32_t>(4 + pages.size() * (8 + kPageSize)), &ok);
    ok = ok && fwrite(form == Form::kPlain ? "AMS!" : "CXME", 1, 4, out) == 4;
    for (const Page& page : pages) {
        char id[5];
        if (form == Form::kPlain) {
            snprintf(id, sizeof id, "cb%02" PRIu32, page.first);
        } else {
            id[0] = 'C', id[1] = 'X';
            id[2] = static_cast<char>(page.first >> 8), id[3] = static_cast<char>(page.first);
        }
        ok = ok && fwrite(id, 1, 4, out) == 4;
        Put32(out, kPageSize, &ok);
        ok = ok && fwrite(page.second.data(), 1, kPageSize, out) == kPageSize;
    }
    int error = errno;
    ok = ok && fflush(out) == 0;
    if (!ok) error = errno;
    if (fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && !file.Commit()) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        file.Abort();
        return Fail("cannot write " + outPath + ": " + strerror(error));
    }
    return 0;
}

// Reads file as pages from page `first` on, 16 KB each, the last one padded
// with zeros (an empty file makes one page of zeros). A page file holds one
// page at most; a flat binary as many as the image has room for.
int ReadPages(const std::string& file, uint32_t first, Form form, bool onePage,
              std::vector<Page>* pages) {
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) return Fail("cannot open " + file + ": " + strerror(errno));
    int status = 0;
    for (uint32_t page = first;; ++page) {
        std::vector<uint8_t> data(kPageSize, 0);
        size_t got = fread(data.data(), 1, kPageSize, in);
        if (ferror(in)) {
            status = Fail("cannot read " + file + ": " + strerror(errno));
            break;
        }
        if (got == 0 && page != first) break;
        if (page >= PageLimit(form)) {
            status = Fail(file + " goes past page " + Number(PageLimit(form) - 1) +
                          ", the last page of " + FormName(form));
            break;
        }
        pages->emplace_back(page, std::move(data));
        if (got < kPageSize) break;
        if (onePage) {
            if (fgetc(in) != EOF) status = Fail(file + ": larger than a 16384-byte page");
            break;
        }
    }
    fclose(in);
    return status;
}

// "12=music.bin": digits, then '=' and the file.
bool IsNumberedPage(const std::string& argument) {
    size_t equals = argument.find('=');
    return equals != std::string::npos && equals > 0 &&
           std::all_of(argument.begin(), argument.begin() + equals,
                       [](unsigned char c) { return isdigit(c); });
}

// One argument of build after OUT: a flat binary (--from), PAGE=FILE, or a
// page file.
struct Source {
    bool flat;
    std::string text;
};

int Build(const std::string& outPath, Form form, const std::vector<Source>& sources) {
    std::map<uint32_t, std::pair<std::vector<uint8_t>, std::string>> image;  // data, its file
    uint32_t next = 0;  // the page an unnumbered source starts at
    for (const Source& source : sources) {
        std::string file = source.text;
        uint32_t first = next;
        bool numbered = !source.flat && IsNumberedPage(source.text);
        if (numbered) {
            size_t equals = source.text.find('=');
            std::string digits = source.text.substr(0, equals);
            file = source.text.substr(equals + 1);
            if (file.empty()) return Usage(source.text + ": no FILE after the '='");
            uint64_t page = 0;
            for (char digit : digits)
                page = std::min<uint64_t>(page * 10 + (digit - '0'), 1u << 30);
            if (page >= PageLimit(form)) {
                return Usage("page " + digits + " is out of range: " + FormName(form) + " holds " +
                             PageRangeOf(form));
            }
            first = static_cast<uint32_t>(page);
        }
        std::vector<Page> pages;
        int status = ReadPages(file, first, form, !numbered && !source.flat, &pages);
        if (status != 0) return status;
        for (Page& page : pages) {
            auto placed = image.emplace(page.first, std::make_pair(std::move(page.second), file));
            if (!placed.second) {
                return Usage("page " + Number(page.first) + " is given twice: by " +
                             placed.first->second.second + " and by " + file);
            }
        }
        if (!numbered) next = pages.back().first + 1;
    }
    if (image.count(0) == 0) {
        return Usage("no page 0: the machine starts from page 0 (give --from FILE or 0=FILE)");
    }
    std::vector<Page> pages;
    for (auto& [number, page] : image) pages.emplace_back(number, std::move(page.first));
    return WriteImage(outPath, form, pages);
}

std::vector<uint8_t> Bytes(const uint8_t* page) {
    return std::vector<uint8_t>(page, page + kPageSize);
}

// A plain image has no "NBBK" chunk: its mirrors follow from its highest page.
// Keeps only the pages that show their own chunk when that gives the same
// view; otherwise writes all 32 pages as they show.
std::vector<Page> PlainPagesFor(CartridgeImageData* cartridge) {
    std::vector<bool> keep(kPagesPerBank, false);
    int32_t highest = 0;
    for (uint32_t j = 0; j < kPagesPerBank; ++j) {
        keep[j] = cartridge->ownPages[j] && cartridge->ownPages[j] == cartridge->pages[j];
        if (keep[j]) highest = static_cast<int32_t>(j);
    }
    uint32_t period = 1;
    while (period < static_cast<uint32_t>(highest) + 1) period *= 2;
    static const uint8_t kZeros[kPageSize] = {};
    bool same = true;
    for (uint32_t j = 0; j < kPagesPerBank && same; ++j) {
        uint32_t from = j % period;
        const uint8_t* after = keep[from] ? cartridge->pages[from] : kZeros;
        same = memcmp(after, cartridge->pages[j], kPageSize) == 0;
    }
    std::vector<Page> pages;
    for (uint32_t j = 0; j < kPagesPerBank; ++j) {
        if (!same || keep[j]) pages.emplace_back(j, Bytes(cartridge->pages[j]));
    }
    return pages;
}

int Convert(const std::string& inPath, const std::string& outPath, Form form) {
    int status = 0;
    CartridgeImageData* cartridge = LoadOrExplain(inPath, &status);
    if (!cartridge) return status;
    bool extended = cartridge->bankTable != nullptr;
    std::vector<Page> pages;
    if (extended == (form == Form::kExtended)) {
        status = Fail(inPath + ": already " + (extended ? "an extended" : "a plain") + " image");
    } else if (extended && cartridge->bankCount > 1) {
        uint32_t highest = 0;
        for (uint32_t j = 0; j < cartridge->bankCount * kPagesPerBank; ++j) {
            if (cartridge->ownPages[j]) highest = j;
        }
        status = Fail(inPath + ": doesn't fit a plain image: it has " +
                      std::to_string(cartridge->bankCount) + " banks (pages up to " +
                      std::to_string(highest) + "), a plain image holds pages 0 to 31");
    } else if (extended) {
        pages = PlainPagesFor(cartridge);
    } else {
        // The extended form computes the same mirrors from the same highest
        // page, so the held pages are all it needs.
        for (uint32_t j = 0; j < kPagesPerBank; ++j) {
            if (cartridge->ownPages[j]) pages.emplace_back(j, Bytes(cartridge->ownPages[j]));
        }
    }
    FreeCPR(cartridge);
    if (status != 0) return status;
    return WriteImage(outPath, form, pages);
}

// A page file goes where an image would, through the safe-write helper, so a
// failed write leaves what stood there.
int WritePageFile(const std::string& outPath, const uint8_t* page) {
    if (files::WriteFileSafely(outPath.c_str(), page, kPageSize)) return 0;
    return Fail("cannot write " + outPath + ": " + strerror(errno));
}

int Extract(const std::string& inPath, const std::string& folder) {
    int status = 0;
    CartridgeImageData* cartridge = LoadOrExplain(inPath, &status);
    if (!cartridge) return status;
    struct stat found;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        status = Fail("cannot create " + folder + ": " + strerror(errno));
    } else if (stat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) {
        status = Fail(folder + ": not a folder");
    }
    uint32_t count = cartridge->bankCount * kPagesPerBank;
    // Names as wide as the highest page number's, so that they sort.
    int width = 2;
    for (uint32_t j = 0; j < count; ++j) {
        if (cartridge->ownPages[j]) width = std::max(width, static_cast<int>(Number(j).size()));
    }
    for (uint32_t j = 0; j < count && status == 0; ++j) {
        if (!cartridge->ownPages[j]) continue;
        char name[32];
        snprintf(name, sizeof name, "/page-%0*" PRIu32 ".bin", width, j);
        status = WritePageFile(folder + name, cartridge->ownPages[j]);
    }
    FreeCPR(cartridge);
    return status;
}

// The differing bytes of one page, in rows of up to kRowBytes consecutive
// offsets: "  &2000: 03 03 -> 02 02", A's values, then B's.
constexpr size_t kRowBytes = 8;
constexpr size_t kRowsShown = 4;  // of each page, without --bytes

struct ByteRow {
    size_t from, count;
};

std::vector<ByteRow> DifferingRows(const uint8_t* a, const uint8_t* b) {
    std::vector<ByteRow> rows;
    for (size_t i = 0; i < kPageSize; ++i) {
        if (a[i] == b[i]) continue;
        if (!rows.empty() && rows.back().from + rows.back().count == i &&
            rows.back().count < kRowBytes) {
            ++rows.back().count;
        } else {
            rows.push_back({i, 1});
        }
    }
    return rows;
}

std::string RowText(const ByteRow& row, const uint8_t* a, const uint8_t* b) {
    char text[16];
    snprintf(text, sizeof text, "  &%04zX:", row.from);
    std::string line = text;
    for (const uint8_t* side : {a, b}) {
        if (side == b) line += " ->";
        for (size_t i = row.from; i < row.from + row.count; ++i) {
            snprintf(text, sizeof text, " %02X", side[i]);
            line += text;
        }
    }
    return line;
}

// Compares what the two cartridges show at each page number: the loader's
// view, mirrors and empty pages included, not the files' bytes. A page
// that is a mirror of the same page in both shows that page's bytes, which
// are listed there.
int Diff(const std::string& pathA, const std::string& pathB, bool allBytes) {
    constexpr int kSame = 0, kDiffer = 1, kTrouble = 2;
    int status = 0;
    CartridgeImageData* a = LoadOrExplain(pathA, &status);
    if (!a) return kTrouble;
    CartridgeImageData* b = LoadOrExplain(pathB, &status);
    if (!b) {
        FreeCPR(a);
        return kTrouble;
    }
    bool differ = false;
    auto form = [](CartridgeImageData* c) { return c->bankTable ? "extended" : "plain"; };
    if ((a->bankTable == nullptr) != (b->bankTable == nullptr)) {
        printf("form: %s is %s, %s is %s\n", pathA.c_str(), form(a), pathB.c_str(), form(b));
        differ = true;
    }
    uint32_t countA = a->bankCount * kPagesPerBank, countB = b->bankCount * kPagesPerBank;
    std::vector<PageView> viewsA = Views(a), viewsB = Views(b);
    uint8_t** shownA = ShownPages(a);
    uint8_t** shownB = ShownPages(b);
    for (uint32_t j = 0; j < std::min(countA, countB); ++j) {
        if (memcmp(shownA[j], shownB[j], kPageSize) == 0) continue;
        size_t bytes = 0, first = 0, last = 0;
        for (size_t i = 0; i < kPageSize; ++i) {
            if (shownA[j][i] == shownB[j][i]) continue;
            if (bytes++ == 0) first = i;
            last = i;
        }
        differ = true;
        char where[48];
        if (bytes == 1) {
            snprintf(where, sizeof where, "&%04zX", first);
        } else {
            snprintf(where, sizeof where, "&%04zX-&%04zX", first, last);
        }
        const PageView& view = viewsA[j];
        bool mirror = view.kind == PageView::kMirror && viewsB[j].kind == PageView::kMirror &&
                      viewsB[j].source == view.source;
        printf("page %" PRIu32 ": %zu byte%s differ%s (%s)%s\n", j, bytes, bytes == 1 ? "" : "s",
               bytes == 1 ? "s" : "", where,
               mirror ? (", a mirror of page " + Number(view.source)).c_str() : "");
        if (mirror) continue;
        std::vector<ByteRow> rows = DifferingRows(shownA[j], shownB[j]);
        size_t shown = allBytes ? rows.size() : std::min(rows.size(), kRowsShown), listed = 0;
        for (size_t r = 0; r < shown; ++r) {
            printf("%s\n", RowText(rows[r], shownA[j], shownB[j]).c_str());
            listed += rows[r].count;
        }
        if (listed < bytes) {
            printf("  ... %zu more byte%s (--bytes lists them all)\n", bytes - listed,
                   bytes - listed == 1 ? "" : "s");
        }
    }
    if (countA != countB) {
        differ = true;
        printf("%s: only in %s\n",
               Pages(std::min(countA, countB), std::max(countA, countB) - 1).c_str(),
               countA > countB ? pathA.c_str() : pathB.c_str());
    }
    FreeCPR(a);
    FreeCPR(b);
    return differ ? kDiffer : kSame;
}

// A command's arguments in their order: operands, and for build the files
// of --from. Options may stand anywhere before "--".
struct Arguments {
    std::vector<Source> items;
    bool bytes = false;  // diff's --bytes
    int status = -1;     // an exit status when the scan already decided one
};

Arguments Scan(const std::vector<std::string>& args, bool takesFrom, bool takesBytes) {
    Arguments scanned;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            scanned.status = Help();
            return scanned;
        } else if (options && takesFrom && arg == "--from") {
            if (i + 1 == args.size()) {
                scanned.status = Usage("--from needs a FILE");
                return scanned;
            }
            scanned.items.push_back({true, args[++i]});
        } else if (options && takesFrom && arg.rfind("--from=", 0) == 0) {
            if (arg.size() == 7) {
                scanned.status = Usage("--from needs a FILE");
                return scanned;
            }
            scanned.items.push_back({true, arg.substr(7)});
        } else if (options && takesBytes && arg == "--bytes") {
            scanned.bytes = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            scanned.status = Usage("unknown option " + arg);
            return scanned;
        } else {
            scanned.items.push_back({false, arg});
        }
    }
    return scanned;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") return Help();
    if (command == "--version") {
        printf("cprtool %s\n", DUOSLOT_VERSION);
        return 0;
    }
    bool build = command == "build";
    Arguments scanned =
        Scan(std::vector<std::string>(argv + 2, argv + argc), build, command == "diff");
    if (scanned.status >= 0) return scanned.status;
    std::vector<std::string> operands;
    for (const Source& item : scanned.items) {
        if (!item.flat) operands.push_back(item.text);
    }
    if (command == "info") {
        if (operands.size() != 1) return Usage("info takes one FILE");
        return Info(operands[0]);
    }
    if (build) {
        auto out = std::find_if(scanned.items.begin(), scanned.items.end(),
                                [](const Source& item) { return !item.flat; });
        if (out == scanned.items.end() || scanned.items.size() < 2) {
            return Usage(
                "build takes OUT and at least one page: --from FILE, PAGE=FILE or PAGEFILE");
        }
        Form form = FormOfName(out->text);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        std::vector<Source> sources;
        for (auto item = scanned.items.begin(); item != scanned.items.end(); ++item) {
            if (item != out) sources.push_back(*item);
        }
        return Build(out->text, form, sources);
    }
    if (command == "extract") {
        if (operands.size() != 2) return Usage("extract takes IN and DIR");
        return Extract(operands[0], operands[1]);
    }
    if (command == "diff") {
        if (operands.size() != 2) return Usage("diff takes A and B");
        return Diff(operands[0], operands[1], scanned.bytes);
    }
    if (command == "convert") {
        if (operands.size() != 2) return Usage("convert takes IN and OUT");
        Form form = FormOfName(operands[1]);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        return Convert(operands[0], operands[1], form);
    }
    return Usage("unknown command: " + command);
}

}  // namespace

int main(int argc, char** argv) {
    int status = Run(argc, argv);
    // Output cut short (a full disk, a closed pipe) is a failure, not success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "cprtool: cannot write the standard output: %s\n", strerror(errno));
        // diff's own statuses say differ (1) or trouble (2), as diff(1)'s do.
        if (argc > 1 && strcmp(argv[1], "diff") == 0) return 2;
        return status == 0 ? 1 : status;
    }
    return status;
}
