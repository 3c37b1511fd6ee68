// cprtool diff: the page numbers whose contents differ between two images,
// as the cartridge shows them, with the differing bytes.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tools/cprtool/Common.h"

namespace cprtool {

namespace {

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

}  // namespace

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

}  // namespace cprtool
