// The format's rules in cartridge/Chunks.h, and what LoadWithReportCPR says
// of a file it loads: what the loader made of every chunk, in file order.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "ImageFiles.h"
#include "cartridge/ByteOrder.h"
#include "cartridge/Chunks.h"

using namespace cprtest;

namespace {

// Turning roles into words lets EXPECT_STREQ print readable text on a mismatch. There is no
// default label, so a role added without its own case falls through to "other" and would compare
// equal to kOther.
const char* Name(ChunkRoleCPR role) {
    switch (role) {
        case ChunkRoleCPR::kPage:
            return "page";
        case ChunkRoleCPR::kMirrorPeriod:
            return "mirror period";
        case ChunkRoleCPR::kUnusedNbbk:
            return "unused NBBK";
        case ChunkRoleCPR::kOtherFormPage:
            return "other form's page";
        case ChunkRoleCPR::kPageTooHigh:
            return "page too high";
        case ChunkRoleCPR::kOther:
            break;
    }
    return "other";
}

TEST(Chunks, EachIdHasItsRoleInEachForm) {
    struct Case {
        std::string id;
        uint32_t size;
        bool extended;
        ChunkRoleCPR role;
        uint32_t page;  // for kPage
    };
    // An extended id carries its page number as two raw bytes, high byte first: 0x01 0x23 is page
    // 0x0123. The char casts are needed because 0xFF doesn't fit a signed char without narrowing.
    const std::string high = {'C', 'X', char(0x01), char(0x23)};
    const std::string top = {'C', 'X', char(0xFF), char(0xFF)};
    // The rows sit on the edges of each rule: 31 against 32 for a plain page, NBBK with 2 bytes
    // against 3, and the same id under both forms. A size of 7 still makes "cb31" a page, so a
    // short page keeps its role.
    const Case cases[] = {
        {"cb00", 0x4000, false, ChunkRoleCPR::kPage, 0},
        {"cb31", 7, false, ChunkRoleCPR::kPage, 31},
        {"cb32", 0x4000, false, ChunkRoleCPR::kPageTooHigh, 0},
        {"cb99", 0x4000, false, ChunkRoleCPR::kPageTooHigh, 0},
        {"cbx1", 0x4000, false, ChunkRoleCPR::kOther, 0},
        {"cb1x", 0x4000, false, ChunkRoleCPR::kOther, 0},
        {"CB01", 0x4000, false, ChunkRoleCPR::kOther, 0},
        {high, 0x4000, false, ChunkRoleCPR::kOtherFormPage, 0},
        {high, 0x4000, true, ChunkRoleCPR::kPage, 0x0123},
        {top, 1, true, ChunkRoleCPR::kPage, 0xFFFF},
        {"cb07", 0x4000, true, ChunkRoleCPR::kOtherFormPage, 0},
        {"cx00", 0x4000, true, ChunkRoleCPR::kOther, 0},
        {"NBBK", 2, true, ChunkRoleCPR::kMirrorPeriod, 0},
        {"NBBK", 3, true, ChunkRoleCPR::kUnusedNbbk, 0},
        {"NBBK", 2, false, ChunkRoleCPR::kUnusedNbbk, 0},
        {"nbbk", 2, true, ChunkRoleCPR::kOther, 0},
        {"REMU", 2, true, ChunkRoleCPR::kOther, 0},
    };
    for (const Case& c : cases) {
        // No kPage row expects 12345, so a call that returns kPage without storing a page number
        // fails the check below.
        uint32_t page = 12345;
        ChunkRoleCPR role = ChunkRoleOfCPR(reinterpret_cast<const uint8_t*>(c.id.data()), c.size,
                                           c.extended, &page);
        std::string what = c.id + (c.extended ? " extended" : " plain");
        EXPECT_STREQ(Name(role), Name(c.role)) << what;
        if (c.role == ChunkRoleCPR::kPage) {
            EXPECT_EQ(page, c.page) << what;
        }
    }
}

TEST(Chunks, MirrorPeriodsFromTheHighestPageAndFromNbbk) {
    // The period is the smallest power of two above the highest page, capped at 32: page 3 gives
    // 4, page 4 gives 8, and page 40 still gives 32.
    const std::pair<int32_t, int32_t> periods[] = {{0, 1},   {1, 2},   {2, 4},   {3, 4},
                                                   {4, 8},   {7, 8},   {8, 16},  {15, 16},
                                                   {16, 32}, {31, 32}, {40, 32}, {65535, 32}};
    for (auto [highest, period] : periods)
        EXPECT_EQ(MirrorPeriodCPR(highest), period) << "highest page " << highest;

    // The two bytes are a signed 16-bit number, high byte first: 0x01 0x00 is 256 and 0xFF 0xFE is
    // -2. Only a value above zero serves as a period, but the value is stored even when the answer
    // is false.
    const struct {
        uint8_t data[2];
        int16_t value;
        bool serves;
    } values[] = {{{0, 4}, 4, true},
                  {{0x01, 0x00}, 256, true},
                  {{0, 0}, 0, false},
                  {{0xFF, 0xFE}, -2, false},
                  {{0x80, 0x00}, -32768, false}};
    for (const auto& v : values) {
        int16_t value = 0;
        EXPECT_EQ(NbbkMirrorPeriodCPR(v.data, &value), v.serves) << v.value;
        EXPECT_EQ(value, v.value);
    }
}

// The headers a writer puts, against bytes spelled out by hand, and read
// back as the loader reads them.
TEST(Chunks, HeadersAreWrittenAsTheLoaderReadsThem) {
    uint8_t riff[kRiffHeaderSizeCPR];
    // RIFF sizes are little-endian, so 0x01020304 comes out as 4, 3, 2, 1. Below, 16396 is the
    // size of a file with one page: 4 for the form, 8 for the chunk header and 16384 of data, or
    // 0x400C.
    PutRiffHeaderCPR(riff, true, 0x01020304);
    EXPECT_EQ(Bytes(riff, riff + 12), (Bytes{'R', 'I', 'F', 'F', 4, 3, 2, 1, 'C', 'X', 'M', 'E'}));
    PutRiffHeaderCPR(riff, false, 16396);
    EXPECT_EQ(Bytes(riff, riff + 12),
              (Bytes{'R', 'I', 'F', 'F', 0x0C, 0x40, 0, 0, 'A', 'M', 'S', '!'}));

    uint8_t chunk[kChunkHeaderSizeCPR];
    // Two byte orders meet in one header: the page number 0x0123 is stored high byte first, the
    // size 0x4000 low byte first. A plain header spells its page as two decimal digits, so 7
    // becomes "07".
    PutPageChunkHeaderCPR(chunk, true, 0x0123, 0x4000);
    EXPECT_EQ(Bytes(chunk, chunk + 8), (Bytes{'C', 'X', 0x01, 0x23, 0, 0x40, 0, 0}));
    PutPageChunkHeaderCPR(chunk, false, 7, 0x4000);
    EXPECT_EQ(Bytes(chunk, chunk + 8), (Bytes{'c', 'b', '0', '7', 0, 0x40, 0, 0}));

    // Every page number of each form makes the round trip. ASSERT stops at the first bad one
    // instead of reporting a failure for each page.
    for (bool extended : {false, true}) {
        for (uint32_t page = 0; page < PageNumbersCPR(extended); ++page) {
            PutPageChunkHeaderCPR(chunk, extended, page, 0x4000);
            uint32_t read = 0;
            ASSERT_EQ(ChunkRoleOfCPR(chunk, 0x4000, extended, &read), ChunkRoleCPR::kPage) << page;
            ASSERT_EQ(read, page);
        }
    }
}

// Every chunk of a file that the loader mends in every way it does, as the
// report lists it; the image is the one LoadCPR makes.
TEST(LoadWithReport, ListsWhatTheLoaderMadeOfEveryChunk) {
    TempDir dir;
    Bytes file = Riff("CXME", {Nbbk(4), Cx(0, PageData(0)), Nbbk(0), Nbbk(2),
                               Chunk{"NBBK", {0, 2, 0}, std::nullopt}, Cb(1, PageData(1)),
                               Cx(1, PageData(1, 0x3000)), Chunk{"REMU", {'x'}, std::nullopt},
                               Cx(0, PageData(9, 0x5000))});
    // The last chunk claims 0x5000 bytes and keeps 0x3000. The RIFF size was written before the
    // cut, so it now promises more than fileLength holds.
    file.resize(file.size() - 0x2000);  // the last chunk's data ends early
    WriteFile(dir.File("mended.xpr"), file);

    LoadReportCPR report;
    report.listChunks = true;
    StdoutCapture capture;
    ImagePtr image(LoadWithReportCPR(dir.File("mended.xpr").c_str(), &report), &FreeCPR);
    EXPECT_EQ(capture.Stop(), "");
    ASSERT_TRUE(image);
    EXPECT_EQ(int(report.refusal), int(RefusalCPR::kNone));
    EXPECT_EQ(report.riffSize, LittleEndian32(file.data() + 4));
    EXPECT_EQ(report.fileLength, int64_t(file.size()));
    // The highest page used is 1, which would give a period of 2 by computation as well. Only
    // periodFromNbbk shows that the chunk supplied it.
    EXPECT_EQ(report.mirrorPeriod, 2);
    EXPECT_TRUE(report.periodFromNbbk);

    // In these rows taken is set just for an NBBK whose value serves, and replaces is the list
    // index of the earlier chunk that this one overrides, or -1.
    struct Expected {
        uint64_t offset;
        ChunkRoleCPR role;
        uint32_t page, held;
        int16_t value;
        bool taken;
        int64_t replaces;
    };
    // Each offset is the one before plus 8 and the claimed size: 12 + 8 + 2 = 22, then 22 + 8 +
    // 16384 = 16414. Odd sizes get no pad byte: 16434 + 8 + 3 = 16445.
    const Expected expected[] = {
        {12, ChunkRoleCPR::kMirrorPeriod, 0, 2, 4, true, -1},
        {22, ChunkRoleCPR::kPage, 0, 0x4000, 0, false, -1},
        {16414, ChunkRoleCPR::kMirrorPeriod, 0, 2, 0, false, -1},
        {16424, ChunkRoleCPR::kMirrorPeriod, 0, 2, 2, true, 0},
        {16434, ChunkRoleCPR::kUnusedNbbk, 0, 0, 0, false, -1},
        {16445, ChunkRoleCPR::kOtherFormPage, 0, 0, 0, false, -1},
        {32837, ChunkRoleCPR::kPage, 1, 0x3000, 0, false, -1},
        {45133, ChunkRoleCPR::kOther, 0, 0, 0, false, -1},
        {45142, ChunkRoleCPR::kPage, 0, 0x5000 - 0x2000, 0, false, 1},
    };
    // The size has to match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(report.chunks.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ChunkFoundCPR& found = report.chunks[i];
        const Expected& e = expected[i];
        EXPECT_EQ(found.chunk.headerOffset, e.offset) << i;
        EXPECT_EQ(found.chunk.dataOffset, e.offset + 8) << i;
        EXPECT_STREQ(Name(found.chunk.role), Name(e.role)) << i;
        if (e.role == ChunkRoleCPR::kPage) {
            EXPECT_EQ(found.chunk.page, e.page) << i;
        }
        EXPECT_EQ(found.held, e.held) << i;
        EXPECT_EQ(found.value, e.value) << i;
        EXPECT_EQ(found.taken, e.taken) << i;
        EXPECT_EQ(found.replaces, e.replaces) << i;
    }

    Loaded traced = LoadPath(dir.File("mended.xpr"));
    ASSERT_TRUE(traced.image);
    EXPECT_EQ(image->bankCount, traced.image->bankCount);
    // The two images are separate allocations, so page pointers are compared as distances from
    // their own image start. Equal distances show that both loads laid out mirrors and empty pages
    // alike.
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(memcmp(image->pages[j], traced.image->pages[j], kPage), 0) << j;
        EXPECT_EQ(image->pages[j] - image->image, traced.image->pages[j] - traced.image->image)
            << j;
    }
}

}  // namespace
