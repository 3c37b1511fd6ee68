/*
 * Turns what the cartridge loader reports into one-line messages, works out what each page number
 * of a loaded image shows, and writes a list of pages as a new image. LoadOrExplain leads a
 * refused load through Reason, and WhereItEnds for a file cut short, to Fail, whose return value
 * becomes the caller's exit status. Views compares the pointers of two tables in the loaded
 * cartridge, so it needs that cartridge still in memory. WriteImage takes plain copies of page
 * data instead, and replaces the target only after every byte has gone out.
 */
#include "tools/cprtool/Common.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "files/SafeWrite.h"

namespace cprtool {

int Fail(const std::string& message) {
    // The message goes in as an argument, not as the format, so a percent sign in a file name
    // prints as it is.
    fprintf(stderr, "cprtool: %s\n", message.c_str());
    return 1;
}

Form FormOfName(const std::string& name) {
    // Also keeps the subtraction below from wrapping around for a short name.
    if (name.size() < 4) return Form::kUnknown;
    std::string end = name.substr(name.size() - 4);
    // tolower is undefined for negative values other than EOF, hence the unsigned char for names
    // with bytes above 0x7F.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return tolower(c); });
    if (end == ".cpr") return Form::kPlain;
    if (end == ".xpr") return Form::kExtended;
    return Form::kUnknown;
}

uint32_t PageLimit(Form form) {
    return PageNumbersCPR(form == Form::kExtended);
}

std::string FormName(Form form) {
    return form == Form::kPlain ? "a plain image" : "an extended image";
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

std::string Span(uint32_t first, uint32_t last) {
    return first == last ? Number(first) : Number(first) + "-" + Number(last);
}

std::string Pages(uint32_t first, uint32_t last) {
    return (first == last ? "page " : "pages ") + Span(first, last);
}

namespace {

// Takes exactly count bytes, so an id needs no terminator and a zero byte shows as \x00. The quote
// and the backslash are escaped too, which keeps the quoted result unambiguous: the bytes A,
// quote, B, newline give A\x22B\x0A.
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

// Where a file that ends before the chunk header that the RIFF size
// promises ends, in words that name an offset inside it.
std::string WhereItEnds(const LoadReportCPR& report) {
    // position counts as the RIFF size does, from behind the first 8 bytes: with no chunk read yet
    // it is 4, the form type, and the header is due at offset 12.
    uint64_t header = report.position + 8;
    std::string promise = "; the RIFF size promises " + Number(report.riffSize + 8ull) + " bytes";
    int64_t length = report.fileLength;
    // Has to come before the casts below, which would turn a negative length into a huge offset.
    if (length < 0) return "the file ends before the chunk header at offset " + Number(header);
    std::string ends = "the file ends at offset " + Number(length);
    // A file that ends exactly at the header's offset has no byte of it, so the cases below
    // describe it by what came before.
    if (static_cast<uint64_t>(length) > header)
        return ends + ", inside the chunk header at offset " + Number(header) + promise;
    if (!report.hasLastChunk) return ends + ", right behind the RIFF header" + promise;
    const ChunkCPR& last = report.lastChunk;
    if (static_cast<uint64_t>(length) < last.dataOffset + last.size) {
        return ends + ", inside the data of the chunk at offset " + Number(last.headerOffset) +
               " (" + Quoted(last.id) + " of " + Number(last.size) + " bytes)" + promise;
    }
    return ends + ", right behind the chunk at offset " + Number(last.headerOffset) + promise;
}

// Why the loader refused a file, in one line.
std::string Reason(const LoadReportCPR& report) {
    switch (report.refusal) {
        case RefusalCPR::kCannotOpen:
            // The loader's open gives EINVAL for what is no regular file.
            return "cannot open: " + (report.error == EINVAL ? std::string("not a regular file")
                                                             : strerror(report.error));
        case RefusalCPR::kCannotRead:
            return "cannot read: " + std::string(strerror(report.error));
        case RefusalCPR::kShortHeader:
            return "not a RIFF file (shorter than the 12-byte RIFF header)";
        case RefusalCPR::kNotRiff:
            return "not a RIFF file (it starts with \"" + Printable(report.bytes, 4) + "\")";
        case RefusalCPR::kUnknownForm:
            return "unknown form type \"" + Printable(report.bytes, 4) +
                   "\" (a plain image has \"AMS!\", an extended one \"CXME\")";
        case RefusalCPR::kEndsEarly:
            return WhereItEnds(report);
        case RefusalCPR::kSizesDisagree: {
            std::string reason = "chunk sizes don't add up to the RIFF size: the chunks take " +
                                 Number(report.position) + " bytes, the RIFF size is " +
                                 Number(report.riffSize);
            if (report.hasLastChunk) {
                reason += " (the last chunk, at offset " + Number(report.lastChunk.headerOffset) +
                          ", claims " + Number(report.lastChunk.size) + " bytes)";
            }
            return reason;
        }
        case RefusalCPR::kNoPage0:
            return "no page 0 (a cartridge starts from its page 0)";
        case RefusalCPR::kChanged:
            return "the file changed while it was being loaded";
        // These leave the switch for the return behind it.
        case RefusalCPR::kNoMemory:
        case RefusalCPR::kNone:
            break;
    }
    return "cannot be loaded (not enough memory)";
}

}  // namespace

std::string Quoted(const uint8_t* id) {
    return "\"" + Printable(id, 4) + "\"";
}

CartridgeImageData* LoadOrExplain(const std::string& path, int* status, LoadReportCPR* report) {
    LoadReportCPR own;
    // Reason needs a report even when the caller wants none. status is written on failure only.
    if (!report) report = &own;
    CartridgeImageData* cartridge = LoadWithReportCPR(path.c_str(), report);
    if (!cartridge) *status = Fail(path + ": " + Reason(*report));
    return cartridge;
}

uint8_t** ShownPages(CartridgeImageData* cartridge) {
    return cartridge->bankTable ? cartridge->bankTable : cartridge->pages;
}

// Tells the pages apart by address, not by content. If the file held page 0 and the table shows
// that same pointer at number 2, number 2 is a mirror with source 0; a pointer that no held page
// has makes the number empty.
std::vector<PageView> Views(CartridgeImageData* cartridge) {
    uint32_t count = cartridge->bankCount * kPagesPerBank;
    std::map<const uint8_t*, uint32_t> owner;
    for (uint32_t j = 0; j < count; ++j) {
        // A null entry must stay out of the map, or every number that shows null would count as a
        // mirror.
        if (cartridge->ownPages[j]) owner[cartridge->ownPages[j]] = j;
    }
    uint8_t** shown = ShownPages(cartridge);
    std::vector<PageView> views;
    for (uint32_t j = 0; j < count; ++j) {
        auto found = owner.find(shown[j]);
        // A page was held here; it is hidden if the table shows something else at this number.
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

std::vector<uint8_t> Bytes(const uint8_t* page) {
    return std::vector<uint8_t>(page, page + kPageSize);
}

// Through the safe-write helper: a new file beside the target renamed over
// it, so a failed write leaves an existing file as it was.
int WriteImage(const std::string& outPath, Form form, const std::vector<Page>& pages) {
    bool extended = form == Form::kExtended;
    uint64_t chunkBytes = pages.size() * (kChunkHeaderSizeCPR + kPageSize);
    files::SafeWrite file;
    files::SafeWrite::Options options;
    options.length = static_cast<int64_t>(kRiffHeaderSizeCPR + chunkBytes);
    int fd = file.Begin(outPath.c_str(), options);
    // The stream gets a descriptor of its own: closing it leaves the
    // helper's open for the commit.
    int streamFd = fd >= 0 ? dup(fd) : -1;
    FILE* out = streamFd >= 0 ? fdopen(streamFd, "wb") : nullptr;
    // The temporary name is ours, not the user's: the error names OUT.
    if (!out) {
        // Saved at once, since close and Abort may change errno.
        int error = errno;
        // No stream owns the duplicate when fdopen fails, so it is closed by hand; otherwise
        // fclose does it.
        if (streamFd >= 0) close(streamFd);
        file.Abort();
        return Fail("cannot write " + outPath + ": " + strerror(error));
    }
    uint8_t header[kRiffHeaderSizeCPR];
    // The RIFF size leaves out the first 8 bytes of the file but counts the 4 of the form type:
    // one page makes 4 + 8 + 16384 = 16396, in a file of 16404 bytes.
    PutRiffHeaderCPR(header, extended, static_cast<uint32_t>(4 + chunkBytes));
    bool ok = fwrite(header, 1, sizeof header, out) == sizeof header;
    for (const Page& page : pages) {
        uint8_t chunk[kChunkHeaderSizeCPR];
        PutPageChunkHeaderCPR(chunk, extended, page.first, kPageSize);
        // After the first failed write, ok skips all later ones, so errno still tells of that
        // failure when the loop ends.
        ok = ok && fwrite(chunk, 1, sizeof chunk, out) == sizeof chunk;
        ok = ok && fwrite(page.second.data(), 1, kPageSize, out) == kPageSize;
    }
    int error = errno;
    ok = ok && fflush(out) == 0;
    if (!ok) error = errno;
    // fclose stands first so that the stream is closed after a failure too; testing ok second
    // keeps the earlier error.
    if (fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // Comes after the flush and the close, so that no buffered byte is missing from the file that
    // takes the target's place.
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

}  // namespace cprtool
