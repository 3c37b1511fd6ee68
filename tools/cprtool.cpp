// cprtool: shows what is in a cartridge image and why it won't load, makes
// images from raw 16 KB page files, and converts between the plain (.cpr) and
// extended (.xpr) forms. The cartridge library does the loading; this tool
// walks the RIFF chunks itself only to explain a refused file.
#include <fcntl.h>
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

namespace {

constexpr size_t kPageSize = 16384;
constexpr uint32_t kPagesPerBank = 32;
constexpr uint32_t kMaxExtendedPages = 65536;

const char kUsage[] =
    "usage: cprtool info FILE\n"
    "       cprtool build OUT.cpr|OUT.xpr PAGEFILE...\n"
    "       cprtool convert IN OUT.cpr|OUT.xpr\n";

int Usage(const char* problem = nullptr) {
    if (problem) fprintf(stderr, "cprtool: %s\n", problem);
    fputs(kUsage, stderr);
    return 2;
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
        while (walk < riffSize && reason.empty()) {
            uint8_t chunk[8];
            if (fread(chunk, 1, sizeof chunk, file) != sizeof chunk) {
                reason = "file ends inside a chunk header at offset " + std::to_string(walk + 8) +
                         " (the RIFF size promises " + std::to_string(riffSize + 8ull) + " bytes)";
                break;
            }
            uint32_t size = LittleEndian32(chunk + 4);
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
            reason = "chunk sizes don't add up to the RIFF size: the chunks take " +
                     std::to_string(walk) + " bytes, the RIFF size is " + std::to_string(riffSize);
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

struct Summary {
    uint32_t pageChunks = 0;
    int32_t highest = -1;
    int32_t nbbk = 0;  // the last usable "NBBK" value, 0 for none
};

// Counts what the loader does not keep: the page chunks and the "NBBK" value.
Summary Summarise(const std::string& path, bool extended) {
    Summary summary;
    FILE* file = OpenImage(path);
    if (!file) return summary;
    uint8_t header[12];
    if (fread(header, 1, sizeof header, file) == sizeof header) {
        uint32_t riffSize = LittleEndian32(header + 4);
        uint64_t walk = 4;
        uint8_t chunk[8];
        while (walk < riffSize && fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
            uint32_t size = LittleEndian32(chunk + 4);
            int32_t page = -1;
            if (extended && chunk[0] == 'C' && chunk[1] == 'X') {
                page = chunk[2] << 8 | chunk[3];
            } else if (!extended && chunk[0] == 'c' && chunk[1] == 'b' && isdigit(chunk[2]) &&
                       isdigit(chunk[3])) {
                page = (chunk[2] - '0') * 10 + (chunk[3] - '0');
                if (page >= static_cast<int32_t>(kPagesPerBank)) page = -1;
            } else if (extended && size == 2 && memcmp(chunk, "NBBK", 4) == 0) {
                uint8_t data[2];
                if (fread(data, 1, 2, file) == 2) {
                    int16_t value = static_cast<int16_t>(data[0] << 8 | data[1]);
                    if (value > 0) summary.nbbk = value;
                }
            }
            if (page >= 0) {
                ++summary.pageChunks;
                summary.highest = std::max(summary.highest, page);
            }
            if (fseeko(file, static_cast<off_t>(walk + 16 + size), SEEK_SET) != 0) break;
            walk += 8 + uint64_t{size};
        }
    }
    fclose(file);
    return summary;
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
    printf("banks: %" PRIu32 "\n", uint32_t{cartridge->bankCount});
    printf("page chunks: %" PRIu32 "\n", summary.pageChunks);
    if (summary.nbbk > 0) {
        printf("mirror period: %" PRId32 " pages (from the NBBK chunk)\n", summary.nbbk);
    } else {
        printf("mirror period: %" PRId32 " pages\n", period);
    }
    std::vector<PageView> views = Views(cartridge);
    for (uint32_t j = 0; j < views.size(); ++j) {
        if (j % kPagesPerBank == 0) printf("bank %" PRIu32 ":\n", j / kPagesPerBank);
        const PageView& view = views[j];
        const char* hidden = view.hidden ? " (its own chunk in the file is hidden)" : "";
        switch (view.kind) {
            case PageView::kHeld:
                printf("  page %" PRIu32 ": held in the file\n", j);
                break;
            case PageView::kMirror:
                printf("  page %" PRIu32 ": mirror of page %" PRIu32 "%s\n", j, view.source,
                       hidden);
                break;
            case PageView::kEmpty:
                printf("  page %" PRIu32 ": empty%s\n", j, hidden);
                break;
        }
    }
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

int Build(const std::string& outPath, Form form, const std::vector<std::string>& inputs) {
    uint32_t limit = form == Form::kPlain ? kPagesPerBank : kMaxExtendedPages;
    if (inputs.size() > limit) {
        return Fail(outPath + ": " + std::to_string(inputs.size()) + " page files, but a" +
                    (form == Form::kPlain ? " plain" : "n extended") + " image holds at most " +
                    std::to_string(limit) + " pages");
    }
    std::vector<Page> pages;
    for (const std::string& input : inputs) {
        FILE* file = fopen(input.c_str(), "rb");
        if (!file) return Fail("cannot open " + input + ": " + strerror(errno));
        std::vector<uint8_t> data(kPageSize + 1, 0);
        size_t got = fread(data.data(), 1, data.size(), file);
        bool failed = ferror(file);
        int error = errno;
        fclose(file);
        if (failed) return Fail("cannot read " + input + ": " + strerror(error));
        if (got > kPageSize) {
            return Fail(input + ": larger than a 16384-byte page");
        }
        data.resize(kPageSize);  // short files are padded with zeros
        pages.emplace_back(static_cast<uint32_t>(pages.size()), std::move(data));
    }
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "info") {
        if (args.size() != 1) return Usage("info takes one FILE");
        return Info(args[0]);
    }
    if (command == "build") {
        if (args.size() < 2) return Usage("build takes OUT and at least one PAGEFILE");
        Form form = FormOfName(args[0]);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        return Build(args[0], form, std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (command == "convert") {
        if (args.size() != 2) return Usage("convert takes IN and OUT");
        Form form = FormOfName(args[1]);
        if (form == Form::kUnknown) return Usage("OUT must end in .cpr or .xpr");
        return Convert(args[0], args[1], form);
    }
    return Usage(("unknown command: " + command).c_str());
}
