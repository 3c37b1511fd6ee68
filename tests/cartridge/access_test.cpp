// ReadCPR's bank switching and WriteCPR's flash command decoder, driven the
// way the bus decoder drives them: page number and offset within the page.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageFiles.h"

using namespace cprtest;

namespace {

// Pages 0 .. banks*32-1, each page tagged with its own number.
Loaded LoadBanks(const TempDir& dir, int banks, std::vector<Chunk> extra = {}) {
    // The extra chunks come before the page chunks in the file.
    std::vector<Chunk> chunks = std::move(extra);
    for (int page = 0; page < banks * 32; ++page) chunks.push_back(Cx(page, PageData(page)));
    return LoadBytes(dir, Riff("CXME", chunks), "banks.xpr");
}

struct Write {
    uint8_t page;
    uint16_t offset;
    uint8_t value;
};

// Bank 0: flash address 0x5555 is page 1 offset 0x1555, 0x2AAA page 0 offset 0x2AAA.
constexpr Write kUnlock1{1, 0x1555, 0xAA};
constexpr Write kUnlock2{0, 0x2AAA, 0x55};
constexpr Write kEraseSetUp{1, 0x1555, 0x80};
constexpr Write kProgramSetUp{1, 0x1555, 0xA0};

// Sends the writes in order and returns what they printed. The decoder's phase lives in cart, so a
// sequence may be split over several calls, with reads in between.
std::string Apply(CartridgeImageData* cart, const std::vector<Write>& writes) {
    StdoutCapture capture;
    for (const Write& w : writes) WriteCPR(cart, w.page, w.offset, w.value);
    return capture.Stop();
}

TEST(BankSwitch, FourBanksSwitchOnlyThroughTheTopOfPage0) {
    TempDir dir;
    Loaded loaded = LoadBanks(dir, 4);
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    EXPECT_EQ(cart->bankCount, 4);

    // The bank chosen is 0x3FFF minus the offset: 0x3FFF gives bank 0, 0x3FFC gives bank 3. The
    // steps share one cartridge, so a row that does not switch expects the bank the row before it
    // left.
    struct Step {
        uint8_t page;
        uint16_t offset;
        int bankAfter;
    };
    const Step steps[] = {
        {0, 0x3FFC, 3},  // selects bank 3 and reads its page 0
        {0, 0x3FFC, 3},  // already current
        {0, 0x3FFB, 3},  // 4 is not below bankCount
        {1, 0x3FFE, 3},  // only page 0 switches
        {5, 0x3FFF, 3}, {0, 0x0000, 3}, {0, 0x3FFE, 1}, {0, 0x3FFF, 0}, {0, 0x3FFD, 2},
    };
    for (const Step& s : steps) {
        uint8_t byte = ReadCPR(cart, s.page, s.offset);
        ASSERT_EQ(cart->currentBank, s.bankAfter)
            << "page " << int{s.page} << " offset " << s.offset;
        // The read that switches already returns the new bank's byte: the first step, made from
        // bank 0, expects page 3 * 32 + 0 = 96.
        int page = s.bankAfter * 32 + s.page;
        EXPECT_EQ(byte, PageData(page)[s.offset])
            << "page " << int{s.page} << " offset " << s.offset;
        // A switch has to remap the whole 32-page window. This also covers the read at offset 0,
        // whose byte is the high half of the tag and so 0 in all four banks.
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(TagOf(cart->pages[i]), uint32_t(s.bankAfter * 32 + i));
    }
}

TEST(BankSwitch, OneBankAndPlainImagesNeverSwitch) {
    TempDir dir;
    Loaded one = LoadBanks(dir, 1);
    ASSERT_TRUE(one.image);
    uint8_t* page0 = one.image->pages[0];
    EXPECT_EQ(ReadCPR(one.image.get(), 0, 0x3FFF), PageData(0)[0x3FFF]);
    // With more banks this read would select bank 1; here it has to be an ordinary read that
    // leaves the page pointers alone.
    EXPECT_EQ(ReadCPR(one.image.get(), 0, 0x3FFE), PageData(0)[0x3FFE]);
    EXPECT_EQ(one.image->currentBank, 0);
    EXPECT_EQ(one.image->pages[0], page0);

    TempDir plainDir;
    Loaded plain = LoadBytes(plainDir, Riff("AMS!", {Cb(0, PageData(0)), Cb(1, PageData(1))}));
    ASSERT_TRUE(plain.image);
    EXPECT_EQ(ReadCPR(plain.image.get(), 0, 0x3FFF), PageData(0)[0x3FFF]);
    EXPECT_EQ(ReadCPR(plain.image.get(), 0, 0x3FFE), PageData(0)[0x3FFE]);
    EXPECT_EQ(plain.image->currentBank, 0);
    EXPECT_EQ(TagOf(plain.image->pages[1]), 1u);
}

// The last write both confirms the erase and picks its target: page 2, offset 0x2345 falls in the
// 4 KB sector 0x2000 to 0x2FFF. The rest of that address does not matter. Erased bytes read 0x00,
// not 0xFF.
TEST(Flash, SectorEraseClearsOneQuarterOfThePage) {
    TempDir dir;
    Loaded loaded = LoadBanks(dir, 1);
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    std::string trace =
        Apply(cart, {kUnlock1, kUnlock2, kEraseSetUp, kUnlock1, kUnlock2, {2, 0x2345, 0x30}});
    // Each line shows the phase before its write takes effect, hence the jump from 2 to 8 after
    // the erase set-up. The address is page * 0x4000 + offset in bank 0: 2 * 0x4000 + 0x2345 =
    // 0xA345.
    EXPECT_EQ(trace,
              "XPR Write detected phase:  0 (value=&aa, flashAddress=0x00005555)\n"
              "XPR Write detected phase:  1 (value=&55, flashAddress=0x00002aaa)\n"
              "XPR Write detected phase:  2 (value=&80, flashAddress=0x00005555)\n"
              "XPR Write detected phase:  8 (value=&aa, flashAddress=0x00005555)\n"
              "XPR Write detected phase:  9 (value=&55, flashAddress=0x00002aaa)\n"
              "XPR Write detected phase: 10 (value=&30, flashAddress=0x0000a345)\n");
    EXPECT_EQ(cart->flashPhase, 0);
    EXPECT_EQ(cart->modified, 1);
    Bytes original = PageData(2);
    for (size_t i = 0; i < kPage; ++i) {
        uint8_t expected = (i >= 0x2000 && i < 0x3000) ? 0x00 : original[i];
        ASSERT_EQ(cart->pages[2][i], expected) << "offset " << i;
    }
    // The unlock writes themselves changed nothing.
    EXPECT_EQ(memcmp(cart->pages[0], PageData(0).data(), kPage), 0);
    EXPECT_EQ(memcmp(cart->pages[1], PageData(1).data(), kPage), 0);
}

// Programming can only set bits, which fits an erased state of 0x00: 0xF0 with 0x0F gives 0xFF,
// 0x00 with 0x0F gives 0x0F, and 0x5A with 0x00 stays 0x5A.
TEST(Flash, ByteProgramOrsTheValueIn) {
    TempDir dir;
    Bytes page3 = PageData(3);
    page3[0x100] = 0xF0;
    page3[0x101] = 0x00;
    page3[0x102] = 0x5A;
    std::vector<Chunk> chunks{Cx(0, PageData(0)), Cx(1, PageData(1)), Cx(2, PageData(2)),
                              Cx(3, page3)};
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();

    struct Case {
        uint16_t offset;
        uint8_t value;
        uint8_t after;
    };
    for (Case c : {Case{0x100, 0x0F, 0xFF}, Case{0x101, 0x0F, 0x0F}, Case{0x102, 0x00, 0x5A}}) {
        // Cleared each time round, since the case before has set it and would hide a missing
        // update.
        cart->modified = 0;
        std::string trace =
            Apply(cart, {kUnlock1, kUnlock2, kProgramSetUp, {3, c.offset, c.value}});
        EXPECT_EQ(Lines(trace).at(2),
                  "XPR Write detected phase:  2 (value=&a0, flashAddress=0x00005555)");
        EXPECT_EQ(cart->pages[3][c.offset], c.after) << c.offset;
        EXPECT_EQ(cart->flashPhase, 0);
        EXPECT_EQ(cart->modified, 1) << "programming sets modified even when nothing changes";
    }
}

// Phases 1 and 2 follow the two unlocks, 8 to 10 belong to the erase branch and 16 waits for the
// byte to program. The last four cases stop halfway through a valid sequence and so keep a phase
// other than 0.
TEST(Flash, ABrokenSequenceOnlyResetsThePhase) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        uint8_t phaseAfter;
    };
    // A reset also lets a new sequence begin. In erase_command_at_wrong_address the misplaced 0x80
    // drops to phase 0, the next two unlocks climb only to phase 2, and 0x30 is no command there,
    // so nothing is erased.
    const std::vector<Case> cases = {
        {"erase_byte_not_0x30",
         {kUnlock1, kUnlock2, kEraseSetUp, kUnlock1, kUnlock2, {2, 0x2345, 0x10}},
         0},
        {"unknown_command_0x90", {kUnlock1, kUnlock2, {1, 0x1555, 0x90}}, 0},
        {"idle_0xaa_at_0x5556", {{1, 0x1556, 0xAA}}, 0},
        {"second_unlock_at_wrong_address", {kUnlock1, {0, 0x2AAB, 0x55}}, 0},
        {"second_unlock_wrong_value", {kUnlock1, {0, 0x2AAA, 0x54}}, 0},
        {"erase_needs_second_unlock", {kUnlock1, kUnlock2, kEraseSetUp, {2, 0x2345, 0x30}}, 0},
        {"erase_second_unlock_broken",
         {kUnlock1, kUnlock2, kEraseSetUp, kUnlock1, {2, 0x2345, 0x30}},
         0},
        // Each command write counts only at its own address: a sequence
        // broken there must not go on to erase or program.
        {"program_command_at_wrong_address",
         {kUnlock1, kUnlock2, {1, 0x1556, 0xA0}, {3, 0x0100, 0xFF}},
         0},
        {"erase_command_at_wrong_address",
         {kUnlock1, kUnlock2, {0, 0x2AAA, 0x80}, kUnlock1, kUnlock2, {2, 0x2345, 0x30}},
         0},
        {"erase_third_unlock_at_wrong_address",
         {kUnlock1, kUnlock2, kEraseSetUp, {1, 0x1554, 0xAA}, kUnlock2, {2, 0x2345, 0x30}},
         0},
        {"erase_fourth_unlock_at_wrong_address",
         {kUnlock1, kUnlock2, kEraseSetUp, kUnlock1, {0, 0x2AAB, 0x55}, {2, 0x2345, 0x30}},
         0},
        {"first_unlock_only", {kUnlock1}, 1},
        {"unlocked", {kUnlock1, kUnlock2}, 2},
        {"erase_ready", {kUnlock1, kUnlock2, kEraseSetUp, kUnlock1, kUnlock2}, 10},
        {"program_ready", {kUnlock1, kUnlock2, kProgramSetUp}, 16},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Loaded loaded = LoadBanks(dir, 1);
        ASSERT_TRUE(loaded.image);
        CartridgeImageData* cart = loaded.image.get();
        std::string trace = Apply(cart, c.writes);
        EXPECT_EQ(cart->flashPhase, c.phaseAfter) << c.name;
        EXPECT_EQ(cart->modified, 0) << c.name;
        // A write that breaks the sequence is traced too, so there is one line for each write.
        EXPECT_EQ(Lines(trace).size(), c.writes.size()) << c.name;
        // Compares all 32 pages, because a wrongly accepted command could change a page other than
        // the one addressed.
        for (int page = 0; page < 32; ++page) {
            ASSERT_EQ(memcmp(cart->pages[page], PageData(page).data(), kPage), 0)
                << c.name << " page " << page;
        }
    }
}

TEST(Flash, CommandsStartOnlyInBank0ButTheDataWriteGoesToTheCurrentBank) {
    TempDir dir;
    Loaded loaded = LoadBanks(dir, 4);
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();

    // Read only for its side effect of switching the bank.
    ReadCPR(cart, 0, 0x3FFE);  // bank 1
    // The trace address includes the bank, 32 pages or 0x80000 bytes each: 0x80000 + 0x4000 +
    // 0x1555 = 0x85555. That is not 0x5555, so the first unlock is refused.
    std::string trace = Apply(cart, {kUnlock1, kUnlock2});
    EXPECT_EQ(Lines(trace).at(0),
              "XPR Write detected phase:  0 (value=&aa, flashAddress=0x00085555)");
    EXPECT_EQ(cart->flashPhase, 0);

    ReadCPR(cart, 0, 0x3FFF);  // bank 0
    Apply(cart, {kUnlock1, kUnlock2, kProgramSetUp});
    ReadCPR(cart, 0, 0x3FFD);  // bank 2, between set-up and data
    ASSERT_EQ(cart->currentBank, 2);
    EXPECT_EQ(cart->flashPhase, 16) << "a bank switch keeps the phase";
    // The address is formed from the bank current at this write: 2 * 0x80000 + 7 * 0x4000 + 0x0123
    // = 0x11C123.
    trace = Apply(cart, {{7, 0x0123, 0x81}});
    EXPECT_EQ(trace, "XPR Write detected phase: 16 (value=&81, flashAddress=0x0011c123)\n");
    // bankTable is indexed by bank * 32 + page, whichever bank is mapped. The byte here goes from
    // 0x90 to 0x91, while page 7 of bank 0 would show 0xD1 had the write gone there.
    EXPECT_EQ(cart->bankTable[2 * 32 + 7][0x0123], PageData(2 * 32 + 7)[0x0123] | 0x81);
    EXPECT_EQ(cart->bankTable[7][0x0123], PageData(7)[0x0123]);
}

TEST(Flash, ChangesShowThroughEveryPageSharingTheMemory) {
    TempDir dir;
    std::vector<Chunk> chunks;
    // Eight pages repeat through the 32-page window, so pages 0, 8, 16 and 24 are the same memory
    // and a write through page 8 must show in the others.
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    Loaded mirrored = LoadBytes(dir, Riff("CXME", chunks));
    ASSERT_TRUE(mirrored.image);
    CartridgeImageData* cart = mirrored.image.get();
    Apply(cart, {kUnlock1, kUnlock2, kProgramSetUp, {8, 0x0400, 0xFF}});
    EXPECT_EQ(cart->pages[0][0x0400], 0xFF);
    EXPECT_EQ(cart->pages[24][0x0400], 0xFF);

    TempDir holesDir;
    Loaded holes = LoadBytes(holesDir, Riff("CXME", {Cx(0, PageData(0)), Cx(20, PageData(20))}));
    ASSERT_TRUE(holes.image);
    cart = holes.image.get();
    // Pages missing from the file share one block of memory, so programming page 9 shows in each
    // of them. Reading exactly 0x42 after the OR means the shared byte held no other bits before.
    Apply(cart, {kUnlock1, kUnlock2, kProgramSetUp, {9, 0x0010, 0x42}});
    for (int page = 1; page < 32; ++page) {
        if (page != 20) {
            EXPECT_EQ(ReadCPR(cart, static_cast<uint8_t>(page), 0x0010), 0x42) << page;
        }
    }
    // Page 20 has memory of its own; had the write reached it, 0x75 would have become 0x77.
    EXPECT_EQ(cart->pages[20][0x0010], PageData(20)[0x0010]);
}

TEST(Flash, PlainImagesIgnoreWritesSilently) {
    TempDir dir;
    Loaded loaded = LoadBytes(dir, Riff("AMS!", {Cb(0, PageData(0)), Cb(1, PageData(1))}));
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    // The same sequence would program a byte on a CXME image. With the AMS! form not even a trace
    // line appears, and the phase never leaves 0.
    std::string trace = Apply(cart, {kUnlock1, kUnlock2, kProgramSetUp, {0, 0x10, 0xFF}});
    EXPECT_EQ(trace, "");
    EXPECT_EQ(cart->flashPhase, 0);
    EXPECT_EQ(cart->modified, 0);
    EXPECT_EQ(memcmp(cart->pages[0], PageData(0).data(), kPage), 0);
}

}  // namespace
