// cprtool convert: plain to extended or back, keeping what every page number
// shows.
#include <cstring>

#include "tools/cprtool/Common.h"

namespace cprtool {

namespace {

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
    uint32_t period = static_cast<uint32_t>(MirrorPeriodCPR(highest));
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

}  // namespace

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

}  // namespace cprtool
