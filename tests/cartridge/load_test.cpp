// LoadCPR: accepted and refused files, mirroring, the bank table, trace lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iostream>
#include <set>

#include "ImageFiles.h"
#include "cartridge/Chunks.h"

using namespace cprtest;

namespace {

// What page number i of a bank shows, given which page numbers the file held
// and the mirror period: the page itself, a lower page, or nothing (-1).
int Shown(const std::set<int>& held, int period, int i) {
    if (i >= period) return Shown(held, period, i % period);
    return held.count(i) ? i : -1;
}

std::string Hex(uintptr_t address) {
    char text[32];
    snprintf(text, sizeof text, "0x%08" PRIxPTR, address);
    return text;
}

struct MirrorCase {
    const char* name;
    std::vector<int> held;
    int period;
};

class PlainMirrors : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(PlainMirrors, PagesShowTheirMirrorOrTheEmptyPage) {
    const MirrorCase& c = GetParam();
    std::vector<Chunk> chunks;
    for (int page : c.held) chunks.push_back(Cb(page, PageData(page)));
    TempDir dir;
    Loaded loaded = LoadBytes(dir, Riff("AMS!", chunks));
    ASSERT_TRUE(loaded.image) << loaded.output;
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(cart->bankTable, nullptr);
    EXPECT_EQ(cart->bankCount, 1);
    std::set<int> held(c.held.begin(), c.held.end());
    const uint8_t* empty = nullptr;
    for (int i = 0; i < 32; ++i) {
        int shown = Shown(held, c.period, i);
        if (shown < 0) {
            if (!empty) empty = cart->pages[i];
            EXPECT_EQ(cart->pages[i], empty) << "page " << i << " is not the shared empty page";
            for (size_t offset = 0; offset < kPage; ++offset) {
                ASSERT_EQ(ReadCPR(cart, static_cast<uint8_t>(i), static_cast<uint16_t>(offset)), 0)
                    << "page " << i << " offset " << offset;
            }
        } else {
            EXPECT_EQ(cart->pages[i], cart->pages[shown]) << "page " << i;
            Bytes expected = PageData(shown);
            EXPECT_EQ(memcmp(cart->pages[i], expected.data(), kPage), 0) << "page " << i;
        }
    }
    int mirrorLines = c.period < 32 ? 32 - c.period : 0;
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring mirror page "),
              static_cast<size_t>(mirrorLines));
    if (mirrorLines) {
        EXPECT_NE(
            loaded.output.find("Configuring mirror page 31/" + std::to_string(c.period) + "\n"),
            std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cartridge, PlainMirrors,
    ::testing::Values(
        MirrorCase{"page_0_only", {0}, 1}, MirrorCase{"pages_0_to_7", {0, 1, 2, 3, 4, 5, 6, 7}, 8},
        MirrorCase{"pages_0_and_5", {0, 5}, 8}, MirrorCase{"pages_0_and_1", {0, 1}, 2},
        MirrorCase{"pages_0_and_3", {3, 0}, 4},
        MirrorCase{"pages_0_to_16", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 32},
        MirrorCase{"pages_0_and_31", {31, 0}, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Load, Page13OfAnEightPageImageShowsPage5) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 8; ++page) chunks.push_back(Cb(page, PageData(page)));
    Loaded loaded = LoadBytes(dir, Riff("AMS!", chunks));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(TagOf(loaded.image->pages[13]), 5u);
    EXPECT_EQ(ReadCPR(loaded.image.get(), 13, 0x1234), PageData(5)[0x1234]);
}

struct RefusedCase {
    const char* name;
    Bytes file;
    const char* lastLine;  // the loader's last trace line, nothing printed after it
    RefusalCPR why;        // what LoadWithReportCPR says
};

std::vector<RefusedCase> RefusedCases() {
    Bytes page0 = PageData(0);
    Bytes shortHeader = Riff("AMS!", {Cb(0, page0)});
    shortHeader.resize(11);
    Bytes endsBeforeHeader = Riff("AMS!", {Cb(0, page0)}, 4 + 16392 + 8 + 16392);
    Bytes endsInsideHeader = Riff("AMS!", {Cb(0, page0), Cb(1, {})});
    endsInsideHeader.resize(endsInsideHeader.size() - 3);
    // 8 + 0xFFFFFFFC wraps a 32-bit walk exactly onto the RIFF size.
    Chunk wrapping{"JUNK", {}, 0xFFFFFFFCu};
    Bytes wraps = Riff("AMS!", {Cb(0, page0), wrapping}, 4 + 16392 + 4);
    Bytes oneTooLargeTrailing = Riff("AMS!", {Cb(0, page0), Cb(1, page0)}, 4 + 2 * 16392 + 1);
    oneTooLargeTrailing.resize(oneTooLargeTrailing.size() + 8);
    Chunk overlong = Cb(0, page0);
    overlong.declaredSize = 0x5000;
    return {
        {"empty_file", {}, "File: ", RefusalCPR::kShortHeader},
        {"header_ends_early", shortHeader, "File: ", RefusalCPR::kShortHeader},
        {"not_riff",
         [&] {
             Bytes b = Riff("AMS!", {Cb(0, page0)});
             b[3] = 'X';
             return b;
         }(),
         "Content: AMS!", RefusalCPR::kNotRiff},
        {"unknown_form", Riff("AMS?", {Cb(0, page0)}), "Content: AMS?", RefusalCPR::kUnknownForm},
        {"lowercase_form", Riff("cxme", {Cx(0, page0)}), "Content: cxme", RefusalCPR::kUnknownForm},
        {"no_page_0", Riff("AMS!", {Cb(1, page0), Cb(2, page0)}), "Found 3 pages",
         RefusalCPR::kNoPage0},
        {"no_page_0_extended", Riff("CXME", {Cx(7, page0)}), "Found 8 pages", RefusalCPR::kNoPage0},
        {"cb_chunk_in_extended_image", Riff("CXME", {Cb(0, page0)}), "Found 0 pages",
         RefusalCPR::kNoPage0},
        {"cx_chunk_in_plain_image", Riff("AMS!", {Cx(0, page0)}), "Found 0 pages",
         RefusalCPR::kNoPage0},
        {"riff_size_4", Riff("AMS!", {Cb(0, page0)}, 4), "Found 0 pages", RefusalCPR::kNoPage0},
        // One byte more than the chunks: the walk looks for another chunk
        // header, finds the end of the file, and the pass still reports.
        {"riff_size_one_too_large", Riff("AMS!", {Cb(0, page0), Cb(1, page0)}, 4 + 2 * 16392 + 1),
         "Found 2 pages", RefusalCPR::kEndsEarly},
        {"riff_size_one_too_large_with_trailing_bytes", oneTooLargeTrailing, "Found 2 pages",
         RefusalCPR::kSizesDisagree},
        {"riff_size_one_too_small", Riff("AMS!", {Cb(0, page0), Cb(1, page0)}, 4 + 2 * 16392 - 1),
         "Found 2 pages", RefusalCPR::kSizesDisagree},
        {"chunk_runs_past_riff_size", Riff("AMS!", {overlong}), "Found 1 pages",
         RefusalCPR::kSizesDisagree},
        {"chunk_size_wraps_to_riff_size", wraps, "Found 1 pages", RefusalCPR::kSizesDisagree},
        {"file_ends_before_chunk_header", endsBeforeHeader, "Found 1 pages",
         RefusalCPR::kEndsEarly},
        {"file_ends_inside_chunk_header", endsInsideHeader, "Found 1 pages",
         RefusalCPR::kEndsEarly},
    };
}

TEST(Load, RefusedFilesGiveNullAndStopPrinting) {
    for (const RefusedCase& c : RefusedCases()) {
        TempDir dir;
        Loaded loaded = LoadBytes(dir, c.file, c.name);
        EXPECT_FALSE(loaded.image) << c.name;
        std::vector<std::string> lines = Lines(loaded.output);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back().rfind(c.lastLine, 0), 0u)
            << c.name << ": last line \"" << lines.back() << "\"";
        EXPECT_EQ(loaded.output.find("16K pages allocated"), std::string::npos) << c.name;
    }
}

// The same refusals through the load that reports: why, and not a line on
// standard output.
TEST(LoadWithReport, SaysWhyEachRefusedFileIsRefusedAndPrintsNothing) {
    for (const RefusedCase& c : RefusedCases()) {
        TempDir dir;
        WriteFile(dir.File(c.name), c.file);
        LoadReportCPR report;
        StdoutCapture capture;
        CartridgeImageData* image = LoadWithReportCPR(dir.File(c.name).c_str(), &report);
        EXPECT_EQ(capture.Stop(), "") << c.name;
        EXPECT_EQ(image, nullptr) << c.name;
        FreeCPR(image);
        EXPECT_EQ(int(report.refusal), int(c.why)) << c.name;
        EXPECT_EQ(report.fileLength, int64_t(c.file.size())) << c.name;
    }
    TempDir dir;
    LoadReportCPR report;
    EXPECT_EQ(LoadWithReportCPR(dir.File("absent.cpr").c_str(), &report), nullptr);
    EXPECT_EQ(int(report.refusal), int(RefusalCPR::kCannotOpen));
    EXPECT_EQ(report.error, ENOENT);
}

TEST(Load, MissingFileGivesNull) {
    TempDir dir;
    Loaded loaded = LoadPath(dir.File("absent.cpr"));
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.output, "File: " + dir.File("absent.cpr") + "\n");
}

TEST(Load, UnrecognisedAndOutOfRangeChunksAreSkipped) {
    TempDir dir;
    Chunk letter{"cbx1", PageData(9), std::nullopt};
    Chunk fmt{"fmt ", {}, std::nullopt};
    Loaded loaded =
        LoadBytes(dir, Riff("AMS!", {fmt, Cb(45, PageData(45)), letter, Cb(0, PageData(0)), Nbbk(4),
                                     Cb(32, PageData(32))}));
    ASSERT_TRUE(loaded.image) << loaded.output;
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "It is a cb"), 2u);  // cb00, both passes
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Found chunk of size: "), 2u * (1 + 6));
    EXPECT_NE(loaded.output.find("Cartridge with 1 512KB pages (1 16K pages allocated)\n"),
              std::string::npos);
    EXPECT_EQ(loaded.output.find("Obtained"), std::string::npos);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(TagOf(loaded.image->pages[i]), 0u) << i;
}

TEST(Load, ShortAndLongPageChunksAreResizedAndTheWalkGoesOn) {
    struct Case {
        uint32_t size;
        const char* warning;
    };
    for (Case c :
         {Case{0x3000, "Warning: chunk with size &3000 instead of &40000 was truncated/expanded"},
          Case{0x5000, "Warning: chunk with size &5000 instead of &40000 was truncated/expanded"},
          Case{0x13, "Warning: chunk with size &0013 instead of &40000 was truncated/expanded"}}) {
        TempDir dir;
        Bytes data = PageData(0, c.size);
        Loaded loaded = LoadBytes(dir, Riff("AMS!", {Cb(0, data), Cb(1, PageData(1))}));
        ASSERT_TRUE(loaded.image) << c.size;
        const uint8_t* page0 = loaded.image->pages[0];
        size_t kept = std::min<size_t>(c.size, kPage);
        EXPECT_EQ(memcmp(page0, data.data(), kept), 0) << c.size;
        for (size_t i = kept; i < kPage; ++i) ASSERT_EQ(page0[i], 0) << c.size << " offset " << i;
        // The next chunk was found right behind all of the data.
        EXPECT_EQ(TagOf(loaded.image->pages[1]), 1u) << c.size;
        EXPECT_EQ(memcmp(loaded.image->pages[1], PageData(1).data(), kPage), 0);
        EXPECT_NE(loaded.output.find(std::string(c.warning) + "\n"), std::string::npos)
            << loaded.output;
        EXPECT_NE(loaded.output.find("It is a cb?? or CX?? chunk! Page 1 at offset " +
                                     std::to_string(20 + c.size + 8) + " (loading)"),
                  std::string::npos);
    }
}

TEST(Load, DataThatEndsEarlyInTheFileStaysZero) {
    TempDir dir;
    Bytes file = Riff("AMS!", {Cb(1, PageData(1)), Cb(0, PageData(0))});
    file.resize(file.size() - 0x1000);
    Loaded loaded = LoadBytes(dir, file, "page_data_ends_early");
    ASSERT_TRUE(loaded.image) << loaded.output;
    const uint8_t* page0 = loaded.image->pages[0];
    EXPECT_EQ(memcmp(page0, PageData(0).data(), kPage - 0x1000), 0);
    for (size_t i = kPage - 0x1000; i < kPage; ++i) ASSERT_EQ(page0[i], 0) << i;
}

TEST(Load, BytesBehindTheRiffSizeAreNeverRead) {
    TempDir dir;
    Bytes file = Riff("AMS!", {Cb(0, PageData(0))});
    Bytes junk = Riff("AMS!", {Cb(1, PageData(1))});
    file.insert(file.end(), junk.begin(), junk.end());
    Loaded loaded = LoadBytes(dir, file, "trailing_bytes");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Found chunk of size: "), 4u);
    EXPECT_EQ(loaded.image->pages[1], loaded.image->pages[0]);
}

TEST(Load, AFileThatCannotBeWrittenStillLoads) {
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    std::string path = dir.File("read_only.cpr");
    WriteFile(path, Riff("AMS!", {Cb(0, PageData(0))}));
    chmod(path.c_str(), 0444);
    if (geteuid() != 0) {
        Loaded loaded = LoadPath(path);
        ASSERT_TRUE(loaded.image);
        EXPECT_EQ(TagOf(loaded.image->pages[0]), 0u);
        return;
    }
    // Root may write anything, so the load runs as an ordinary user.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        if (fopen(path.c_str(), "r+")) _exit(4);
        if (!freopen("/dev/null", "w", stdout)) _exit(5);
        CartridgeImageData* cart = LoadCPR(path.c_str());
        _exit(cart && TagOf(cart->pages[0]) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop to an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Load, ExtendedPages0To7MirrorInPagesAndBankTable) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    ASSERT_NE(cart->bankTable, nullptr);
    EXPECT_EQ(cart->bankCount, 1);
    EXPECT_EQ(cart->currentBank, 0);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(TagOf(cart->pages[i]), static_cast<uint32_t>(i % 8)) << i;
        EXPECT_EQ(cart->bankTable[i], cart->pages[i]) << i;
    }
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring mirror page "), 24u);
    EXPECT_NE(loaded.output.find("Extended cartridge with 1 512KB pages (8 16K pages allocated)\n"),
              std::string::npos);
}

TEST(Load, ExtendedPages0And40MakeTwoBanks) {
    TempDir dir;
    Loaded loaded = LoadBytes(dir, Riff("CXME", {Cx(0, PageData(0)), Cx(40, PageData(40))}));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(cart->bankCount, 2);
    uint8_t* empty = cart->bankTable[1];
    EXPECT_EQ(cart->bankTable[0], cart->image);
    EXPECT_EQ(cart->bankTable[40], cart->image + kPage);
    EXPECT_EQ(empty, cart->image + 2 * kPage);
    for (int j = 1; j < 64; ++j) {
        if (j != 40) {
            EXPECT_EQ(cart->bankTable[j], empty) << j;
        }
    }
    // The table lies right behind the empty page.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cart->bankTable), cart->image + 3 * kPage);
    EXPECT_NE(loaded.output.find("Found 41 pages\n"), std::string::npos);
    EXPECT_NE(loaded.output.find("Extended cartridge with 2 512KB pages (2 16K pages allocated)\n"),
              std::string::npos);
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring"), 0u);
    uintptr_t entry40 = reinterpret_cast<uintptr_t>(cart->pages) + 40 * sizeof(uint8_t*);
    EXPECT_NE(loaded.output.find("Load ROM 40 = " + Hex(entry40) + " (4000)\n"), std::string::npos);
}

TEST(Load, NbbkSetsTheMirrorPeriodOfEveryBank) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 64; ++page) chunks.push_back(Cx(page, PageData(page)));
    chunks.push_back(Nbbk(4));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(cart->bankCount, 2);
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(TagOf(cart->bankTable[b * 32 + i]), static_cast<uint32_t>(b * 32 + i % 4))
                << b << "/" << i;
        }
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(cart->pages[i], cart->bankTable[i]);
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring mirror page "), 28u);
    EXPECT_NE(loaded.output.find("Configuring mirror page 4/4\n"), std::string::npos);
    EXPECT_NE(loaded.output.find("Obtained pages per slot from NBBK chunk: 4\n"),
              std::string::npos);
}

TEST(Load, NbbkSetsThePeriodUnlessItCannotServe) {
    struct Case {
        const char* name;
        Chunk nbbk;
        int period;  // 2: the computed one stays
    };
    Chunk threeBytes{"NBBK", {0, 4, 0}, std::nullopt};
    for (const Case& c : {Case{"nbbk_size_3", threeBytes, 2}, Case{"nbbk_zero", Nbbk(0), 2},
                          Case{"nbbk_negative", Nbbk(-2), 2}, Case{"nbbk_lowest", Nbbk(-32768), 2},
                          Case{"nbbk_one", Nbbk(1), 1}}) {
        TempDir dir;
        Loaded loaded =
            LoadBytes(dir, Riff("CXME", {c.nbbk, Cx(0, PageData(0)), Cx(1, PageData(1))}), c.name);
        ASSERT_TRUE(loaded.image) << c.name;
        bool obtained = c.period != 2;
        EXPECT_EQ(loaded.output.find("Obtained") != std::string::npos, obtained) << c.name;
        EXPECT_EQ(CountLinesStartingWith(loaded.output, "Configuring mirror page "), 32u - c.period)
            << c.name;
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(TagOf(loaded.image->bankTable[i]), uint32_t(i % c.period)) << c.name;
        }
    }
}

TEST(Load, TheLastNbbkCountsWhereverItStands) {
    TempDir dir;
    std::vector<Chunk> chunks{Nbbk(2)};
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    chunks.push_back(Nbbk(3));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Obtained pages per slot from NBBK chunk: "),
              2u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(TagOf(loaded.image->pages[i]), i % 3u) << i;
    EXPECT_NE(loaded.output.find("Configuring mirror page 31/3\n"), std::string::npos);
}

TEST(Load, PageChunksOutOfOrderFillBufferPagesInFileOrder) {
    TempDir dir;
    Loaded loaded =
        LoadBytes(dir, Riff("CXME", {Cx(2, PageData(2)), Cx(0, PageData(0)), Cx(1, PageData(1))}));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(TagOf(cart->image + k * kPage), (k + 2) % 3);
    EXPECT_EQ(cart->pages[2], cart->image);
    EXPECT_EQ(cart->pages[0], cart->image + kPage);
    EXPECT_EQ(cart->pages[1], cart->image + 2 * kPage);
    EXPECT_EQ(cart->bankTable[0], cart->pages[0]);
    EXPECT_EQ(TagOf(cart->pages[3]), 0u);  // period 4: page 3 is empty, all zeros
    EXPECT_EQ(cart->pages[3], cart->image + 3 * kPage);
}

// Each page number takes one buffer page, whatever number of chunks the file
// has for it; the last chunk's data is all that shows, a shorter one with
// zeros behind it, as on a fresh page.
TEST(Load, ARepeatedPageNumberShowsTheLaterChunkInItsOneBufferPage) {
    TempDir dir;
    Loaded loaded = LoadBytes(
        dir, Riff("AMS!", {Cb(0, PageData(100)), Cb(1, PageData(1)), Cb(0, PageData(200, 0x10))}));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(TagOf(cart->pages[0]), 200u);
    EXPECT_EQ(memcmp(cart->pages[0], PageData(200, 0x10).data(), 0x10), 0);
    for (size_t i = 0x10; i < kPage; ++i) ASSERT_EQ(cart->pages[0][i], 0) << i;
    EXPECT_EQ(cart->pages[0], cart->image);
    EXPECT_EQ(cart->pages[1], cart->image + kPage);
    EXPECT_EQ(cart->ownPages[0], cart->pages[0]);
    EXPECT_NE(loaded.output.find("Cartridge with 1 512KB pages (2 16K pages allocated)\n"),
              std::string::npos);
    EXPECT_EQ(CountLinesStartingWith(loaded.output, "Load ROM 0 = "), 2u);
}

// A FIFO would make the first read wait for a writer for ever, and the load
// runs under the host's mutex: what is no regular file is refused at once.
// Each case runs in a child under an alarm, so a wait fails the case.
TEST(Load, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.xpr").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo.xpr", dir.File("link.xpr").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("folder.cpr").c_str(), 0755), 0);
    for (const std::string& path : {dir.File("fifo.xpr"), dir.File("link.xpr"),
                                    dir.File("folder.cpr"), std::string("/dev/zero")}) {
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(10);
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            _exit(LoadCPR(path.c_str()) == nullptr ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << path << (WIFSIGNALED(status) ? ": the load waited" : ": loaded");
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// count chunks of one byte each, "CX" chunk i for page pageOf(i), byte value
// i & 0xFF.
Bytes OneByteChunks(uint32_t count, uint32_t (*pageOf)(uint32_t)) {
    Bytes file = Riff("CXME", {});
    file.reserve(12 + size_t{count} * 9);
    for (uint32_t i = 0; i < count; ++i) Append(&file, Cx(pageOf(i), {uint8_t(i)}));
    return file;
}

// The peak resident memory of a process that loads path and checks the
// result, in megabytes; a child of its own, so that nothing else this test
// program did counts. Negative when the load or the check failed.
double PeakMegabytesOfLoad(const std::string& path,
                           bool (*check)(const CartridgeImageData* image)) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        CartridgeImageData* image = LoadCPR(path.c_str());
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        double megabytes = image && check(image) ? usage.ru_maxrss / 1024.0 : -1;
        FreeCPR(image);
        _exit(write(pipeEnds[1], &megabytes, sizeof megabytes) == sizeof megabytes ? 0 : 4);
    }
    close(pipeEnds[1]);
    double megabytes = -1;
    if (read(pipeEnds[0], &megabytes, sizeof megabytes) != sizeof megabytes) megabytes = -1;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return megabytes;
}

TEST(Load, MemoryIsBoundedByTheDistinctPageNumbersNotByTheChunks) {
    struct Case {
        const char* name;
        uint32_t chunks;
        uint32_t (*pageOf)(uint32_t);
        bool (*check)(const CartridgeImageData*);
        double limitMegabytes;
    };
    const Case cases[] = {
        // 3.6 MB of chunks for page 0: one buffer page.
        {"400000_chunks_of_page_0", 400000, [](uint32_t) { return 0u; },
         [](const CartridgeImageData* image) {
             return image->bankCount == 1 && image->pages[0][0] == uint8_t(399999) &&
                    image->pages[0][1] == 0;
         },
         100},
        // 0.6 MB describing 1 GiB: the zero pages behind each byte are never touched.
        {"65536_distinct_pages", 65536, [](uint32_t i) { return i; },
         [](const CartridgeImageData* image) {
             return image->bankCount == 2048 && image->ownPages[65535][0] == 0xFF &&
                    image->ownPages[300][0] == uint8_t(300) && image->ownPages[300][1] == 0;
         },
         300},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.File("many.xpr"), OneByteChunks(c.chunks, c.pageOf));
        double peak = PeakMegabytesOfLoad(dir.File("many.xpr"), c.check);
        ASSERT_GT(peak, 0) << c.name << ": the load failed or showed the wrong bytes";
        std::cerr << c.name << ": peak " << peak << " MB\n";
        // A sanitizer's own memory makes the peak meaningless there.
        if (!kSanitized) {
            EXPECT_LT(peak, c.limitMegabytes) << c.name;
        }
    }
}

TEST(Load, TraceOfASinglePagePlainImage) {
    TempDir dir;
    std::string path = dir.File("one.cpr");
    WriteFile(path, Riff("AMS!", {Cb(0, PageData(0))}));
    Loaded loaded = LoadPath(path);
    ASSERT_TRUE(loaded.image);
    std::string header =
        "Found chunk of size: 16396\n"
        "Id: RIFF\n"
        "Content: AMS!\n"
        "Valid CPR\n"
        "Found chunk of size: 16384\n";
    std::string expected =
        "File: " + path + "\n" + header +
        "It is a cb?? or CX?? chunk! Page 0 at offset 20 (checking)\n"
        "Found 1 pages\n"
        "Cartridge with 1 512KB pages (1 16K pages allocated)\n" +
        header + "It is a cb?? or CX?? chunk! Page 0 at offset 20 (loading)\n" +
        "Load ROM 0 = " + Hex(reinterpret_cast<uintptr_t>(&loaded.image->pages[0])) + " (4000)\n";
    for (int i = 1; i < 32; ++i)
        expected += "Configuring mirror page " + std::to_string(i) + "/1\n";
    EXPECT_EQ(loaded.output, expected);
}

TEST(Load, TraceOfAnExtendedImageWithAShortPageAndNbbk) {
    TempDir dir;
    std::string path = dir.File("two.xpr");
    WriteFile(path, Riff("CXME", {Cx(0, PageData(0, 0x3000)), Nbbk(32), Cx(33, PageData(33))}));
    Loaded loaded = LoadPath(path);
    ASSERT_TRUE(loaded.image);
    uintptr_t entries = reinterpret_cast<uintptr_t>(loaded.image->pages);
    std::string header =
        "Found chunk of size: 28702\n"
        "Id: RIFF\n"
        "Content: CXME\n"
        "Valid CPR\n";
    std::string expected =
        "File: " + path + "\n" + header +
        "Found chunk of size: 12288\n"
        "It is a cb?? or CX?? chunk! Page 0 at offset 20 (checking)\n"
        "Found chunk of size: 2\n"
        "Found chunk of size: 16384\n"
        "It is a cb?? or CX?? chunk! Page 33 at offset 12326 (checking)\n"
        "Found 34 pages\n"
        "Extended cartridge with 2 512KB pages (2 16K pages allocated)\n" +
        header +
        "Found chunk of size: 12288\n"
        "It is a cb?? or CX?? chunk! Page 0 at offset 20 (loading)\n"
        "Warning: chunk with size &3000 instead of &40000 was truncated/expanded\n"
        "Load ROM 0 = " +
        Hex(entries) +
        " (3000)\n"
        "Found chunk of size: 2\n"
        "Obtained pages per slot from NBBK chunk: 32\n"
        "Found chunk of size: 16384\n"
        "It is a cb?? or CX?? chunk! Page 33 at offset 12326 (loading)\n"
        "Load ROM 33 = " +
        Hex(entries + 33 * sizeof(uint8_t*)) + " (4000)\n";
    EXPECT_EQ(loaded.output, expected);
}

}  // namespace
