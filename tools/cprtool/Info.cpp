// cprtool info: the file's layout as the loader walked it, the warnings where
// the loader mends the file, and what each page number reads as.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "tools/cprtool/Common.h"

namespace cprtool {

namespace {

// One chunk of the file, as the listing shows it.
struct ChunkEntry {
    uint64_t offset;   // of the chunk header in the file
    uint32_t size;     // as the header gives it
    int32_t page;      // the page number it loads as, -1 for a chunk that is no page
    std::string what;  // for any other chunk: its id and what the loader makes of it
    // Only entries with this set are joined into one line by PrintChunks, so a chunk that has a
    // warning of its own keeps its own line.
    bool whole;        // a page chunk of exactly one page, all in the file, no warning
};

struct Summary {
    // Counts every page chunk met, replaced and cut ones included, so it can exceed the number of
    // pages the image ends up holding.
    uint32_t pageChunks = 0;
    std::vector<ChunkEntry> chunks;
    std::vector<std::string> warnings;  // each starts with the offset it concerns
};

// Words for what the loader made of each chunk, and a warning wherever it
// silently mends the file.
class Survey {
public:
    // The report is kept by reference and has to outlive the Survey.
    Survey(const LoadReportCPR& report, bool extended) : report_(report), extended_(extended) {}

    // Walks the chunks in the report's order, so the warnings follow that order and the one about
    // trailing bytes comes last. Entries pile up in summary_, so a second call would list
    // everything twice.
    Summary Take() {
        for (const ChunkFoundCPR& found : report_.chunks) Chunk(found);
        // A RIFF size leaves out the 8 bytes of its own id and size field. The 64-bit 8 keeps a
        // size near the 32-bit limit from wrapping: 4294967295 gives 4294967303, not 7.
        uint64_t end = report_.riffSize + 8ull;
        int64_t length = report_.fileLength;
        // A negative length means that the length isn't known. It is ruled out before the cast,
        // which would turn it into a huge number. With a RIFF size of 100 and a file of 120 bytes,
        // end is 108 and 12 bytes are reported.
        if (length >= 0 && static_cast<uint64_t>(length) > end) {
            Warn(end, "the " + Number(length - end) +
                          " bytes from here to the end of the file lie behind the RIFF data and "
                          "are never read");
        }
        return summary_;
    }

private:
    void Chunk(const ChunkFoundCPR& found) {
        const ChunkCPR& chunk = found.chunk;
        uint64_t offset = chunk.headerOffset;
        // Starts as a chunk that is no page: unless the kPage case changes them, page stays -1 and
        // whole stays false, which keeps the entry out of PrintChunks' runs.
        ChunkEntry entry{offset, chunk.size, -1, "", false};
        switch (chunk.role) {
            case ChunkRoleCPR::kPage:
                entry.page = static_cast<int32_t>(chunk.page);
                // Inside this class Page means the method below, which hides the namespace's type
                // of that name.
                entry.whole = Page(found);
                break;
            case ChunkRoleCPR::kMirrorPeriod:
                entry.what = MirrorPeriod(found);
                break;
            case ChunkRoleCPR::kUnusedNbbk:
                if (!extended_) {
                    Warn(offset, "\"NBBK\" is not used in a plain image");
                } else {
                    Warn(offset, "\"NBBK\" of " + Number(chunk.size) +
                                     " bytes is not used (it must hold 2)");
                }
                entry.what = "\"NBBK\", not used";
                break;
            case ChunkRoleCPR::kOtherFormPage:
                Warn(offset, "a " + std::string(extended_ ? "\"cb\"" : "\"CX\"") +
                                 " page chunk is not used in " +
                                 (extended_ ? "an extended image" : "a plain image"));
                entry.what = Quoted(chunk.id) + ", not used";
                break;
            case ChunkRoleCPR::kPageTooHigh:
                Warn(offset, Quoted(chunk.id) + " is not used: a plain image has " +
                                 Pages(0, PageLimit(Form::kPlain) - 1));
                entry.what = Quoted(chunk.id) + ", not used";
                break;
            case ChunkRoleCPR::kOther:
                entry.what = Quoted(chunk.id) + ", not used by the loader";
                break;
        }
        summary_.chunks.push_back(entry);
    }

    // Notes a page chunk; true when the loader takes it as it stands.
    bool Page(const ChunkFoundCPR& found) {
        const ChunkCPR& chunk = found.chunk;
        uint64_t offset = chunk.headerOffset;
        std::string page = Number(chunk.page);
        ++summary_.pageChunks;
        // A wrong size settles the answer here, so the two size warnings below leave it alone. A
        // replacing chunk or one cut by the file's end can still have the right size, so those
        // cases clear it themselves.
        bool whole = chunk.size == kPageSize;
        // An index into report_.chunks, negative when the page is new. The replaced chunk's entry
        // is already in the list and isn't changed.
        if (found.replaces >= 0) {
            Warn(offset, "page " + page + " again: this chunk replaces the one at offset " +
                             Number(report_.chunks[found.replaces].chunk.headerOffset));
            whole = false;
        }
        if (chunk.size < kPageSize) {
            Warn(offset, "page " + page + " has " + Number(chunk.size) +
                             " bytes: the loader fills the other " +
                             Number(kPageSize - chunk.size) + " with zeros");
        } else if (chunk.size > kPageSize) {
            Warn(offset, "page " + page + " has " + Number(chunk.size) +
                             " bytes: the loader takes the first " + Number(kPageSize) +
                             " and skips the other " + Number(chunk.size - kPageSize));
        }
        // The smaller of the two is what the page could have got from this chunk. With 16384-byte
        // pages, a chunk of 20000 bytes with 16384 held fills its page and isn't reported; with
        // 10000 held, 6384 bytes read as zeros.
        if (found.held < std::min<uint64_t>(chunk.size, kPageSize)) {
            Warn(offset, "the file ends " + Number(found.held) + " bytes into page " + page +
                             ": the loader reads the other " + Number(kPageSize - found.held) +
                             " bytes of the page as zeros");
            whole = false;
        }
        return whole;
    }

    // Returns the words for the chunk list and adds warnings on the way. The value takes two
    // bytes, so a shorter chunk is answered before found.value is looked at.
    std::string MirrorPeriod(const ChunkFoundCPR& found) {
        uint64_t offset = found.chunk.headerOffset;
        if (found.held < 2) return "\"NBBK\", cut short";
        if (!found.taken) {
            Warn(offset, "\"NBBK\" holds " + std::to_string(found.value) +
                             ", which is no mirror period: the loader keeps the computed one");
            return "\"NBBK\", not used";
        }
        if (found.replaces >= 0) {
            Warn(offset, "\"NBBK\" again: this one replaces the one at offset " +
                             Number(report_.chunks[found.replaces].chunk.headerOffset));
        }
        return "\"NBBK\", mirror period " + Number(found.value);
    }

    void Warn(uint64_t offset, const std::string& text) {
        summary_.warnings.push_back("offset " + Number(offset) + ": " + text);
    }

    const LoadReportCPR& report_;
    bool extended_;
    Summary summary_;
};

// Runs of whole page chunks for consecutive pages share one line.
void PrintChunks(const Summary& summary) {
    printf("chunks:\n");
    const std::vector<ChunkEntry>& chunks = summary.chunks;
    // No step in the loop head: end is at least i + 1, so setting i to it moves past one chunk or
    // a whole run.
    for (size_t i = 0; i < chunks.size();) {
        const ChunkEntry& first = chunks[i];
        size_t end = i + 1;
        if (first.whole) {
            // Each chunk is compared with the one before it, so a gap, a repeated page or any
            // other chunk between ends the run: pages 0, 1, 2, 5 give a line for 0 to 2 and one
            // for 5.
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
    // Covers from up to but not including to, and prints nothing when they are equal.
    for (uint32_t j = from; j < to;) {
        const PageView& first = views[j];
        uint32_t end = j + 1;
        while (
            end < to && views[end].kind == first.kind && views[end].hidden == first.hidden &&
            (first.kind != PageView::kMirror || views[end].source == views[end - 1].source + 1)) {
            // Mirrors join only while their sources rise by one: sources 0, 1, 2, 0, 1 make two
            // runs. The hidden flag has to match too, as the note about it below speaks for the
            // whole line.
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
    // The first pages must be held or empty, since the repeat line refers to them as the
    // originals.
    for (uint32_t j = base; j < base + period; ++j) {
        if (views[j].kind == PageView::kMirror) return false;
    }
    for (uint32_t j = base + period; j < base + kPagesPerBank; ++j) {
        // With base 32 and period 4, page 38 must show page 32 + 6 % 4 = 34. The period is a
        // divisor here, so it must be at least 1.
        uint32_t source = base + (j - base) % period;
        // An empty source has no page to mirror, so its repeats must be empty as well.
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
    // Equal to end as long as no repeat is found; PrintRuns then lists the whole bank.
    uint32_t repeatFrom = end;
    // A period of a full bank leaves nothing to repeat. Where the views don't follow the pattern,
    // the mirrors are listed run by run instead of being summed up wrongly.
    if (period < static_cast<int32_t>(kPagesPerBank) && Repeats(views, base, period)) {
        repeatFrom = base + period;
    }
    PrintRuns(views, base, repeatFrom);
    if (repeatFrom == end) return;
    // The pages summed up in the repeat line never reach PrintRuns, so their hidden chunks are
    // gathered here. Hidden pages 20, 21 and 25 give two spans with a comma between.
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

}  // namespace

int Info(const std::string& path) {
    int status = 0;
    LoadReportCPR report;
    // Set before the load, because Survey reads report.chunks afterwards.
    report.listChunks = true;
    CartridgeImageData* cartridge = LoadOrExplain(path, &status, &report);
    if (!cartridge) return status;
    bool extended = cartridge->bankTable != nullptr;
    // Take returns a copy, so the summary outlives the temporary Survey.
    Summary summary = Survey(report, extended).Take();
    int32_t period = report.mirrorPeriod;

    printf("%s: %s\n", path.c_str(),
           extended ? "extended image (XPR, form \"CXME\")" : "plain image (CPR, form \"AMS!\")");
    if (report.fileLength >= 0) {
        printf("RIFF size: %" PRIu32 " (the file is %" PRId64 " bytes)\n", report.riffSize,
               report.fileLength);
    } else {
        printf("RIFF size: %" PRIu32 "\n", report.riffSize);
    }
    // The braces give printf exactly the type that PRIu32 expects, and don't compile if the count
    // could be narrowed.
    printf("banks: %" PRIu32 "\n", uint32_t{cartridge->bankCount});
    printf("page chunks: %" PRIu32 "\n", summary.pageChunks);
    printf("mirror period: %" PRId32 " page%s%s\n", period, period == 1 ? "" : "s",
           report.periodFromNbbk ? " (from the NBBK chunk)" : "");
    PrintChunks(summary);
    for (const std::string& warning : summary.warnings) printf("warning: %s\n", warning.c_str());
    std::vector<PageView> views = Views(cartridge);
    // One period serves every bank; PrintBank checks it against each bank's own views.
    for (uint32_t bank = 0; bank < cartridge->bankCount; ++bank) PrintBank(views, bank, period);
    FreeCPR(cartridge);
    // Warnings don't change the status: a file that loads counts as success.
    return 0;
}

}  // namespace cprtool
