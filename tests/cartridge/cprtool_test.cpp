// cprtool, run as a user runs it, on files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ImageFiles.h"
#include "cartridge/ByteOrder.h"
#include "files/SafeWrite.h"
#include "tests/support/Run.h"

using namespace cprtest;

namespace {

using ToolRun = support::ProgramRun;

// Each call is a process of its own, so runs share nothing but the files they leave in the folder.
// The result keeps the exit status, standard output and standard error apart.
ToolRun Tool(const std::vector<std::string>& args) {
    return support::RunProgram(CPRTOOL_PATH, args);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Both images show the same bytes at every page number of bank 0.
void ExpectSameView(CartridgeImageData* a, CartridgeImageData* b) {
    // Bytes are compared, not pointers, so a page that is a mirror in one image and a real copy in
    // the other counts as the same. Pages of further banks are not looked at.
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(memcmp(a->pages[j], b->pages[j], kPage), 0) << "page " << j;
    }
}

// Rounds up to whole pages with zeros: 100 bytes become 16384, 16385 become 32768, and a full page
// stays as it is. Empty data stays empty and does not become a page.
Bytes Padded(Bytes data) {
    data.resize((data.size() + kPage - 1) / kPage * kPage, 0);
    return data;
}

// The page of a flat binary that holds page `page` of it.
Bytes Slice(const Bytes& flat, size_t page) {
    // The page must lie inside the padded data, or the iterators run past its end. A binary of
    // 33768 bytes pads to three pages, so 0 to 2 are valid.
    Bytes padded = Padded(flat);
    return Bytes(padded.begin() + page * kPage, padded.begin() + (page + 1) * kPage);
}

TEST(CprTool, BuildsAPlainImageFromPageFilesAndDescribesIt) {
    TempDir dir;
    WriteFile(dir.File("p0.bin"), PageData(0));
    WriteFile(dir.File("p1.bin"), PageData(1, 100));
    // An empty file still takes a page number and reads as a page of zeros, which the check of
    // page 2 below confirms.
    WriteFile(dir.File("p2.bin"), {});
    ToolRun build = Tool(
        {"build", dir.File("out.cpr"), dir.File("p0.bin"), dir.File("p1.bin"), dir.File("p2.bin")});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.out, "");

    Loaded loaded = LoadPath(dir.File("out.cpr"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->bankTable, nullptr);
    EXPECT_EQ(memcmp(loaded.image->pages[0], PageData(0).data(), kPage), 0);
    EXPECT_EQ(memcmp(loaded.image->pages[1], Padded(PageData(1, 100)).data(), kPage), 0);
    EXPECT_EQ(memcmp(loaded.image->pages[2], Bytes(kPage, 0).data(), kPage), 0);
    // The 100-byte page is written out in full, so all three chunks have the same size: 12 + 3 *
    // 16392 = 49188.
    EXPECT_EQ(ReadBytes(dir.File("out.cpr")).size(), 12 + 3 * (8 + kPage));

    ToolRun info = Tool({"info", dir.File("out.cpr")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // The RIFF size leaves out the first 8 bytes of the file, hence 49180 against 49188. The
    // highest page is 2, so the period is 4: page 3 falls inside it and reads as empty, and pages
    // from 4 on repeat.
    EXPECT_EQ(info.out, dir.File("out.cpr") +
                            ": plain image (CPR, form \"AMS!\")\n"
                            "RIFF size: 49180 (the file is 49188 bytes)\n"
                            "banks: 1\n"
                            "page chunks: 3\n"
                            "mirror period: 4 pages\n"
                            "chunks:\n"
                            "  offset 12, 3 chunks of 16384 bytes one behind the other: pages 0-2\n"
                            "bank 0 (pages 0-31):\n"
                            "  pages 0-2: held in the file\n"
                            "  page 3: empty, reads &00\n"
                            "  pages 4-31: repeat pages 0-3\n");
}

TEST(CprTool, BuildsAnExtendedImageOfTwoBanks) {
    TempDir dir;
    // The capitals in the extension matter: the output must be taken as an extended image whatever
    // the case of its name.
    std::vector<std::string> args{"build", dir.File("two.XPR")};
    // 34 pages are one full bank and two pages of the next, the case where the bank count and the
    // page ranges in the listing have to roll over.
    for (int page = 0; page < 34; ++page) {
        std::string name = dir.File("page" + std::to_string(page));
        WriteFile(name, PageData(page));
        args.push_back(name);
    }
    ToolRun build = Tool(args);
    ASSERT_EQ(build.status, 0) << build.err;
    Loaded loaded = LoadPath(dir.File("two.XPR"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->bankCount, 2);
    for (int page = 0; page < 34; ++page)
        EXPECT_EQ(TagOf(loaded.image->bankTable[page]), uint32_t(page));

    ToolRun info = Tool({"info", dir.File("two.XPR")});
    ASSERT_EQ(info.status, 0);
    // The RIFF size is 4 + 34 * 16392 = 557332. The highest page is 33, but the period stops at
    // 32, the size of a bank.
    EXPECT_TRUE(Contains(info.out,
                         "extended image (XPR, form \"CXME\")\nRIFF size: 557332 (the file is "
                         "557340 bytes)\nbanks: 2\npage chunks: 34\nmirror period: 32 pages\n"
                         "chunks:\n  offset 12, 34 chunks of 16384 bytes one behind the other: "
                         "pages 0-33\n"));
    // With a period of 32 nothing repeats inside a bank, so the unheld pages of bank 1 are listed
    // as empty and not as mirrors of pages 32 and 33.
    EXPECT_TRUE(Contains(info.out,
                         "bank 0 (pages 0-31):\n  pages 0-31: held in the file\n"
                         "bank 1 (pages 32-63):\n  pages 32-33: held in the file\n"
                         "  pages 34-63: empty, reads &00\n"))
        << info.out;
}

// --from splits one flat binary into pages; PAGE=FILE places a file at a page
// and leaves the pages between out, so the loader's empty-page and mirror
// rules decide what they read as.
TEST(CprTool, BuildsFromAFlatBinaryAndFromSparsePageLists) {
    TempDir dir;
    Bytes code = PageData(7, 2 * kPage + 1000);  // pages 0-2, the last one short
    Bytes music = PageData(8, 300);
    WriteFile(dir.File("code.bin"), code);
    WriteFile(dir.File("music.bin"), music);

    // Page 32 is the first of the second bank, so this one small file is what raises the bank
    // count to 2.
    ToolRun run = Tool({"build", dir.File("two.xpr"), "--from", dir.File("code.bin"),
                        "32=" + dir.File("music.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    Loaded loaded = LoadPath(dir.File("two.xpr"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->bankCount, 2);
    for (size_t page = 0; page < 3; ++page) {
        EXPECT_EQ(memcmp(loaded.image->bankTable[page], Slice(code, page).data(), kPage), 0)
            << "page " << page;
    }
    EXPECT_EQ(memcmp(loaded.image->bankTable[32], Padded(music).data(), kPage), 0);
    // Four chunks, not 33: pages 3 to 31 take no room in the file, which is 12 + 4 * 16392 = 65580
    // bytes long.
    EXPECT_EQ(ReadBytes(dir.File("two.xpr")).size(), 12 + 4 * (8 + kPage)) << "pages left out";
    run = Tool({"info", dir.File("two.xpr")});
    EXPECT_TRUE(Contains(run.out,
                         "bank 0 (pages 0-31):\n  pages 0-2: held in the file\n"
                         "  pages 3-31: empty, reads &00\n"
                         "bank 1 (pages 32-63):\n  page 32: held in the file\n"
                         "  pages 33-63: empty, reads &00\n"))
        << run.out;

    // A plain image with pages 0 and 5: the mirror period is 8.
    run = Tool({"build", dir.File("holes.cpr"), "5=" + dir.File("music.bin"),
                "--from=" + dir.File("music.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    loaded = LoadPath(dir.File("holes.cpr"));
    ASSERT_TRUE(loaded.image);
    // Here the pointers themselves are compared. Page 13 is 13 - 8 = 5 under the period of 8, and
    // a mirror shares the storage of its page instead of holding a copy.
    EXPECT_EQ(loaded.image->pages[13], loaded.image->pages[5]);
    EXPECT_EQ(loaded.image->pages[3], loaded.image->pages[6]) << "both the empty page";
    run = Tool({"info", dir.File("holes.cpr")});
    EXPECT_TRUE(Contains(run.out,
                         "  page 0: held in the file\n  pages 1-4: empty, reads &00\n"
                         "  page 5: held in the file\n  pages 6-7: empty, reads &00\n"
                         "  pages 8-31: repeat pages 0-7\n"))
        << run.out;

    // Page files and --from go on from the page the last one ended at.
    run = Tool({"build", dir.File("seq.xpr"), dir.File("music.bin"), "--from", dir.File("code.bin"),
                dir.File("music.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    loaded = LoadPath(dir.File("seq.xpr"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(TagOf(loaded.image->pages[0]), 8u);
    EXPECT_EQ(memcmp(loaded.image->pages[3], Slice(code, 2).data(), kPage), 0);
    EXPECT_EQ(TagOf(loaded.image->pages[4]), 8u);
}

TEST(CprTool, BuildRefusesWhatDoesNotFit) {
    TempDir dir;
    // One byte over is enough to be refused as a page file. A file given with PAGE= is treated as
    // a flat binary instead, so two.bin at page 31 fails for running past the last page, not for
    // its size.
    WriteFile(dir.File("big.bin"), Bytes(kPage + 1, 1));
    WriteFile(dir.File("page.bin"), PageData(0));
    WriteFile(dir.File("two.bin"), Bytes(2 * kPage, 2));
    // 33 files would occupy pages 0 to 32, one more than a plain image has.
    std::vector<std::string> tooMany{"build", dir.File("many.cpr")};
    for (int i = 0; i < 33; ++i) tooMany.push_back(dir.File("page.bin"));
    std::string plainRange = "a plain image holds pages 0-31";

    // In this table status 2 goes with a command line that is incomplete or contradicts itself,
    // and status 1 with files that can't be read, written or fitted in.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Some rows pin down details. The page number of twenty nines is larger than 64 bits hold, so
    // it must be reported as typed and not wrap into range. In page_given_twice, two.bin fills
    // pages 0 and 1, so the explicit page 1 collides with its second half. An option is quoted
    // whole, as "-xh", not as its first letter. After "--", even "--bytes" is a file name, so the
    // failure is about opening it.
    const std::vector<Case> cases = {
        {"page_file_too_big",
         {"build", dir.File("o.xpr"), dir.File("big.bin")},
         1,
         "big.bin: larger than a 16384-byte page"},
        {"too_many_pages_for_plain", tooMany, 1,
         "page.bin goes past page 31, the last page of a plain image"},
        {"flat_binary_too_big",
         {"build", dir.File("o.cpr"), "31=" + dir.File("two.bin")},
         1,
         "two.bin goes past page 31, the last page of a plain image"},
        {"missing_page_file",
         {"build", dir.File("o.xpr"), dir.File("absent.bin")},
         1,
         "cannot open " + dir.File("absent.bin") + ": No such file or directory"},
        {"missing_output_folder",
         {"build", dir.File("none/o.cpr"), dir.File("page.bin")},
         1,
         "cprtool: cannot write " + dir.File("none/o.cpr") + ": No such file or directory\n"},
        {"page_out_of_range",
         {"build", dir.File("o.cpr"), "32=" + dir.File("page.bin")},
         2,
         "cprtool: page 32 is out of range: " + plainRange + "\n"},
        {"page_far_out_of_range",
         {"build", dir.File("o.xpr"), "99999999999999999999=" + dir.File("page.bin")},
         2,
         "page 99999999999999999999 is out of range: an extended image holds pages 0-65535"},
        {"page_given_twice",
         {"build", dir.File("o.xpr"), "--from", dir.File("two.bin"), "1=" + dir.File("page.bin")},
         2,
         "page 1 is given twice: by " + dir.File("two.bin") + " and by " + dir.File("page.bin")},
        {"no_page_0", {"build", dir.File("o.xpr"), "1=" + dir.File("page.bin")}, 2, "no page 0"},
        {"from_without_file",
         {"build", dir.File("o.xpr"), "--from"},
         2,
         "cprtool: --from needs a FILE\n"},
        {"page_without_file",
         {"build", dir.File("o.xpr"), "3="},
         2,
         "cprtool: 3=: no FILE after the '='\n"},
        {"unknown_option", {"build", dir.File("o.xpr"), "-x"}, 2, "cprtool: unknown option -x\n"},
        {"from_empty",
         {"build", dir.File("o.xpr"), "--from="},
         2,
         "cprtool: --from needs a FILE\n"},
        {"unknown_option_named_whole",
         {"info", "-xh", dir.File("page.bin")},
         2,
         "cprtool: unknown option -xh\n"},
        {"flag_given_a_value",
         {"diff", "--bytes=1", "a", "b"},
         2,
         "cprtool: unknown option --bytes=1\n"},
        {"after_double_dash_a_file",
         {"info", "--", "--bytes"},
         1,
         "cprtool: --bytes: cannot open: No such file or directory\n"},
        {"unknown_extension", {"build", dir.File("o.rom"), dir.File("page.bin")}, 2, "usage: "},
        {"no_page_files", {"build", dir.File("o.cpr")}, 2, "usage: "},
        {"unknown_command", {"make", dir.File("o.cpr")}, 2, "usage: "},
        {"no_command", {}, 2, "usage: "},
        {"info_without_file", {"info"}, 2, "usage: "},
        {"convert_one_argument", {"convert", dir.File("page.bin")}, 2, "usage: "},
        {"extract_one_argument", {"extract", dir.File("page.bin")}, 2, "usage: "},
        {"diff_three_arguments", {"diff", "a", "b", "c"}, 2, "usage: "},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        // The messages are matched in part, since some rows give just the telling end of a line or
        // the start of the usage text. Standard output must stay empty on every refusal.
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // The three entries are the inputs big.bin, page.bin and two.bin. The count covers all cases
    // at once, so it can't tell which one left something.
    std::vector<std::string> left = FolderEntries(dir.Path());
    EXPECT_EQ(left.size(), 3u) << "an output or temporary file was left behind";
}

TEST(CprTool, HelpAndVersionGoToStandardOutput) {
    for (const char* asked : {"--help", "-h", "help"}) {
        ToolRun run = Tool({asked});
        EXPECT_EQ(run.status, 0) << asked;
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // "starts with" test.
        EXPECT_EQ(run.out.rfind("usage: cprtool info FILE\n", 0), 0u) << asked;
        EXPECT_TRUE(Contains(run.out, "Exit status: ")) << asked;
        EXPECT_EQ(run.err, "") << asked;
    }
    // A request for help wins over the missing arguments: "build" alone would end with status 2.
    ToolRun run = Tool({"build", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: ", 0), 0u);
    run = Tool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "cprtool " DUOSLOT_VERSION "\n");
    // Output that could not be written is not success.
    run = support::RunProgram(CPRTOOL_PATH, {"--help"}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cannot write the standard output")) << run.err;
}

TEST(CprTool, InfoSaysWhyAFileIsRefused) {
    Bytes page0 = PageData(0);
    // The whole file would be 12 + 16392 + 8 = 16412 bytes. Without its last 3 it ends at 16409,
    // with 5 of the 8 bytes of the second chunk header present.
    Bytes cutHeader = Riff("AMS!", {Cb(0, page0), Cb(1, {})});
    cutHeader.resize(cutHeader.size() - 3);
    // Three pages take 49188 bytes. A cut at 20000 falls in the data of the second chunk, at
    // 16404, and loses the third altogether. That is refused, whereas a cut inside the data of the
    // last chunk is mended.
    Bytes cutData = Riff("AMS!", {Cb(0, page0), Cb(1, page0), Cb(2, page0)});
    cutData.resize(20000);
    Bytes notRiff = Riff("AMS!", {Cb(0, page0)});
    memcpy(notRiff.data(), "RIFX", 4);
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
    };
    // The third argument of Riff replaces the RIFF size. For sizes_disagree it is 16395, one less
    // than the form and the chunk take. For ends_behind_a_chunk it is 16404, which promises 16404
    // + 8 = 16412 bytes, room for one more chunk header that never comes.
    const std::vector<Case> cases = {
        {"not_riff", notRiff, "not a RIFF file (it starts with \"RIFX\")"},
        {"short",
         {'R', 'I', 'F', 'F', 4, 0},
         "not a RIFF file (shorter than the 12-byte RIFF header)"},
        {"unknown_form", Riff("ams!", {Cb(0, page0)}),
         "unknown form type \"ams!\" (a plain image has \"AMS!\", an extended one \"CXME\")"},
        {"sizes_disagree", Riff("AMS!", {Cb(0, page0)}, 4 + 16392 - 1),
         "chunk sizes don't add up to the RIFF size: the chunks take 16396 bytes, the RIFF size is "
         "16395 (the last chunk, at offset 12, claims 16384 bytes)"},
        {"ends_inside_header", cutHeader,
         "the file ends at offset 16409, inside the chunk header at offset 16404; the RIFF size "
         "promises 16412 bytes"},
        {"ends_inside_data", cutData,
         "the file ends at offset 20000, inside the data of the chunk at offset 16404 (\"cb01\" of "
         "16384 bytes); the RIFF size promises 49188 bytes"},
        {"ends_behind_a_chunk", Riff("AMS!", {Cb(0, page0)}, 4 + 16392 + 8),
         "the file ends at offset 16404, right behind the chunk at offset 12; the RIFF size "
         "promises 16412 bytes"},
        {"no_page_0", Riff("CXME", {Cx(1, page0)}),
         "no page 0 (a cartridge starts from its page 0)"},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps the file names and the expected paths independent of the
        // rows before.
        TempDir dir;
        WriteFile(dir.File(c.name), c.file);
        ToolRun run = Tool({"info", dir.File(c.name)});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // The whole of standard error is compared, so each refusal gives exactly one line, with
        // the reason behind the file name.
        EXPECT_EQ(run.err, "cprtool: " + dir.File(c.name) + ": " + c.reason + "\n") << c.name;
    }
    TempDir dir;
    ToolRun missing = Tool({"info", dir.File("absent.cpr")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "cprtool: " + dir.File("absent.cpr") + ": cannot open: No such file or directory\n");
}

// The loader mends some files without refusing them; info says where.
TEST(CprTool, InfoListsTheChunksAndWarnsWhereTheLoaderMendsTheFile) {
    TempDir dir;
    // One chunk for each thing that is mended or passed over: a short page, a long page, a
    // repeated page, a page number past 31, a page of the other form and an id the loader has no
    // use for.
    Bytes plain = Riff("AMS!", {Cb(0, PageData(0)), Cb(1, PageData(1, 0x3000)),
                                Cb(2, PageData(2, 0x5000)), Cb(0, PageData(9)), Cb(45, PageData(4)),
                                Cx(1, {1, 2}), Chunk{"REMU", {'x'}, std::nullopt}});
    Bytes trailing = {'p', 'a', 'd'};
    // The padding is added after Riff has written the size, so it lies behind the RIFF data and
    // has no effect on the sum of the chunk sizes.
    plain.insert(plain.end(), trailing.begin(), trailing.end());
    WriteFile(dir.File("mended.cpr"), plain);
    ToolRun run = Tool({"info", dir.File("mended.cpr")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Offsets follow the claimed sizes, not whole pages: 16404 + 8 + 12288 = 28700, and 28700 + 8
    // + 20480 = 49188. The warnings come after the whole chunk list, on standard output, and the
    // status stays 0. "REMU" is listed as not used but gets no warning.
    EXPECT_TRUE(Contains(run.out,
                         "chunks:\n"
                         "  offset 12, 16384 bytes: page 0\n"
                         "  offset 16404, 12288 bytes: page 1\n"
                         "  offset 28700, 20480 bytes: page 2\n"
                         "  offset 49188, 16384 bytes: page 0\n"
                         "  offset 65580, 16384 bytes: \"cb45\", not used\n"
                         "  offset 81972, 2 bytes: \"CX\\x00\\x01\", not used\n"
                         "  offset 81982, 1 bytes: \"REMU\", not used by the loader\n"
                         "warning: offset 16404: page 1 has 12288 bytes: the loader fills the "
                         "other 4096 with zeros\n"
                         "warning: offset 28700: page 2 has 20480 bytes: the loader takes the "
                         "first 16384 and skips the other 4096\n"
                         "warning: offset 49188: page 0 again: this chunk replaces the one at "
                         "offset 12\n"
                         "warning: offset 65580: \"cb45\" is not used: a plain image has pages "
                         "0-31\n"
                         "warning: offset 81972: a \"CX\" page chunk is not used in a plain image\n"
                         "warning: offset 81991: the 3 bytes from here to the end of the file lie "
                         "behind the RIFF data and are never read\n"
                         "bank 0 (pages 0-31):\n"))
        << run.out;

    Bytes extended = Riff(
        "CXME", {Nbbk(4), Cx(0, PageData(0)), Nbbk(0), Nbbk(2),
                 Chunk{"NBBK", {0, 2, 0}, std::nullopt}, Cb(1, PageData(1)), Cx(1, PageData(1))});
    // The cut reaches into the last chunk alone, so the file still loads: 16384 - 1000 = 15384
    // bytes of page 1 are left and the rest reads as zeros.
    extended.resize(extended.size() - 1000);  // the last page ends early
    WriteFile(dir.File("mended.xpr"), extended);
    run = Tool({"info", dir.File("mended.xpr")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The last usable NBBK decides. The period starts at 4, the chunk holding 0 changes nothing,
    // the next sets 2, and the 3-byte one is passed over. With a period of 2, pages 2 to 31 repeat
    // the two pages held.
    EXPECT_TRUE(Contains(run.out,
                         "mirror period: 2 pages (from the NBBK chunk)\n"
                         "chunks:\n"
                         "  offset 12, 2 bytes: \"NBBK\", mirror period 4\n"
                         "  offset 22, 16384 bytes: page 0\n"
                         "  offset 16414, 2 bytes: \"NBBK\", not used\n"
                         "  offset 16424, 2 bytes: \"NBBK\", mirror period 2\n"
                         "  offset 16434, 3 bytes: \"NBBK\", not used\n"
                         "  offset 16445, 16384 bytes: \"cb01\", not used\n"
                         "  offset 32837, 16384 bytes: page 1\n"
                         "warning: offset 16414: \"NBBK\" holds 0, which is no mirror period: the "
                         "loader keeps the computed one\n"
                         "warning: offset 16424: \"NBBK\" again: this one replaces the one at "
                         "offset 12\n"
                         "warning: offset 16434: \"NBBK\" of 3 bytes is not used (it must hold 2)\n"
                         "warning: offset 16445: a \"cb\" page chunk is not used in an extended "
                         "image\n"
                         "warning: offset 32837: the file ends 15384 bytes into page 1: the "
                         "loader reads the other 1000 bytes of the page as zeros\n"
                         "bank 0 (pages 0-31):\n"
                         "  pages 0-1: held in the file\n"
                         "  pages 2-31: repeat pages 0-1\n"))
        << run.out;
}

TEST(CprTool, InfoShowsPagesHiddenByNbbk) {
    TempDir dir;
    // Pages up to 7 would give a computed period of 8. The NBBK value of 4 overrides it, so page 4
    // reads as page 0 and the chunks of pages 4 to 7 are never seen.
    std::vector<Chunk> chunks{Nbbk(4)};
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    WriteFile(dir.File("n.xpr"), Riff("CXME", chunks));
    ToolRun info = Tool({"info", dir.File("n.xpr")});
    ASSERT_EQ(info.status, 0) << info.err;
    // Hidden pages still count as page chunks: the number is what the file holds, not what the
    // cartridge shows.
    EXPECT_TRUE(
        Contains(info.out, "page chunks: 8\nmirror period: 4 pages (from the NBBK chunk)\n"));
    EXPECT_TRUE(Contains(info.out,
                         "bank 0 (pages 0-31):\n"
                         "  pages 0-3: held in the file\n"
                         "  pages 4-31: repeat pages 0-3; the file's own chunks for pages 4-7 are "
                         "hidden\n"))
        << info.out;
}

TEST(CprTool, InfoOnFilesOfOtherTools) {
    TempDir dir;
    std::string plain = UnpackFixture("sjasmplus-32-pages.cpr", dir.Path());
    std::string extended = UnpackFixture("rasm-extended-34-pages.xpr", dir.Path());
    std::string odd = UnpackFixture("rasm-odd-chunk.cpr", dir.Path());
    // An empty path stands for a fixture that could not be unpacked. This check has to come before
    // the first run, which would otherwise be given an empty file name.
    SKIP_OR_FAIL_WITHOUT_FIXTURES(!plain.empty() && !extended.empty() && !odd.empty(),
                                  "the files of other tools");
    ToolRun run = Tool({"info", plain});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out,
                         "page chunks: 32\nmirror period: 32 pages\nchunks:\n"
                         "  offset 12, 32 chunks of 16384 bytes one behind the other: pages 0-31\n"
                         "bank 0 (pages 0-31):\n  pages 0-31: held in the file\n"))
        << run.out;

    run = Tool({"info", extended});
    ASSERT_EQ(run.status, 0) << run.err;
    // The NBBK chunk takes 8 + 2 bytes, so the pages start at 22. Its value of 32 is also what
    // page 33 would give by computation, so the words in brackets are the only sign of where it
    // came from.
    EXPECT_TRUE(
        Contains(run.out,
                 "banks: 2\npage chunks: 34\nmirror period: 32 pages (from the NBBK "
                 "chunk)\nchunks:\n  offset 12, 2 bytes: \"NBBK\", mirror period 32\n"
                 "  offset 22, 34 chunks of 16384 bytes one behind the other: pages 0-33\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "  pages 32-33: held in the file\n  pages 34-63: empty"));

    run = Tool({"info", odd});
    ASSERT_EQ(run.status, 0) << run.err;
    // Page 0 alone gives a period of 1, and every other page repeats it. This also covers the
    // singular wording, "1 page" and "page 0".
    EXPECT_TRUE(Contains(run.out,
                         "page chunks: 1\nmirror period: 1 page\nchunks:\n"
                         "  offset 12, 16384 bytes: page 0\n"
                         "  offset 16404, 19 bytes: \"REMU\", not used by the loader\n"
                         "bank 0 (pages 0-31):\n  page 0: held in the file\n"
                         "  pages 1-31: repeat page 0\n"))
        << run.out;
    // A chunk that the loader has no use for is ordinary in files of other tools, so it must not
    // raise a warning.
    EXPECT_FALSE(Contains(run.out, "warning")) << run.out;
}

TEST(CprTool, ExtractWritesEachPageTheFileHolds) {
    TempDir dir;
    // Page 6 is hidden behind a mirror, page 0 comes twice (the later wins),
    // page 1 is short.
    WriteFile(dir.File("in.xpr"), Riff("CXME", {Nbbk(4), Cx(0, PageData(0)), Cx(6, PageData(6)),
                                                Cx(1, PageData(1, 10)), Cx(0, PageData(9))}));
    // The "pages" folder doesn't exist yet, so this run has to create it.
    ToolRun run = Tool({"extract", dir.File("in.xpr"), dir.File("pages")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> names = FolderEntries(dir.File("pages"));
    std::sort(names.begin(), names.end());
    // Extract follows the chunks and not the view: page 6 is written although the period of 4
    // hides it, and pages 2 to 5, which have no chunk, get no file. The names are sorted first
    // because a folder gives its entries in no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"page-00.bin", "page-01.bin", "page-06.bin"}));
    EXPECT_EQ(ReadBytes(dir.File("pages/page-00.bin")), PageData(9));
    // A page file is always a full page, so the 10 bytes come back with zeros behind them.
    EXPECT_EQ(ReadBytes(dir.File("pages/page-01.bin")), Padded(PageData(1, 10)));
    EXPECT_EQ(ReadBytes(dir.File("pages/page-06.bin")), PageData(6));

    // Into a folder that exists; the names are as wide as the highest page's.
    WriteFile(dir.File("far.xpr"), Riff("CXME", {Cx(0, PageData(0)), Cx(300, PageData(3))}));
    run = Tool({"extract", dir.File("far.xpr"), dir.File("pages")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Page 300 needs three digits, so page 0 of the same file becomes page-000.bin and does not
    // touch the page-00.bin of the run before.
    EXPECT_EQ(ReadBytes(dir.File("pages/page-300.bin")), PageData(3));
    EXPECT_EQ(ReadBytes(dir.File("pages/page-000.bin")), PageData(0));

    WriteFile(dir.File("file"), {});
    run = Tool({"extract", dir.File("in.xpr"), dir.File("file")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cprtool: " + dir.File("file") + ": not a folder\n");
    // Only the last folder of the path is created; a missing parent is an error.
    run = Tool({"extract", dir.File("in.xpr"), dir.File("none/pages")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cannot create " + dir.File("none/pages"))) << run.err;
}

TEST(CprTool, DiffListsThePagesThatReadDifferentlyWithTheirBytes) {
    TempDir dir;
    std::vector<Chunk> chunks;
    // Pages are added in order with no NBBK before them, so chunks[n] is page n. The edits below
    // rely on that.
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    // The same vector is changed step by step and written after each step: a.xpr takes these
    // values, b.xpr the next ones, and c.xpr those of b plus page 40. Moving a WriteFile changes
    // what the files differ in.
    chunks[2].data[0x100] = 0x11;
    chunks[3].data[0x2000] = 0x30;
    chunks[3].data[0x2FFF] = 0x40;
    WriteFile(dir.File("a.xpr"), Riff("CXME", chunks));
    chunks[2].data[0x100] = 0x22;  // shows through pages 10, 18 and 26 too
    chunks[3].data[0x2000] = 0x31;
    chunks[3].data[0x2FFF] = 0x41;
    WriteFile(dir.File("b.xpr"), Riff("CXME", chunks));
    chunks.push_back(Cx(40, PageData(40)));
    WriteFile(dir.File("c.xpr"), Riff("CXME", chunks));

    ToolRun run = Tool({"diff", dir.File("a.xpr"), dir.File("b.xpr")});
    // Status 1 means that the images differ, 0 that they read the same, and 2 that the comparison
    // itself failed.
    EXPECT_EQ(run.status, 1) << run.err;
    // Eight pages give a period of 8, so page 10 is page 2 again and page 27 is page 3. A mirror
    // gets its summary line but no byte rows. The range runs from the first to the last differing
    // byte, even if those between are equal, as for &2000-&2FFF.
    EXPECT_EQ(run.out,
              "page 2: 1 byte differs (&0100)\n"
              "  &0100: 11 -> 22\n"
              "page 3: 2 bytes differ (&2000-&2FFF)\n"
              "  &2000: 30 -> 31\n"
              "  &2FFF: 40 -> 41\n"
              "page 10: 1 byte differs (&0100), a mirror of page 2\n"
              "page 11: 2 bytes differ (&2000-&2FFF), a mirror of page 3\n"
              "page 18: 1 byte differs (&0100), a mirror of page 2\n"
              "page 19: 2 bytes differ (&2000-&2FFF), a mirror of page 3\n"
              "page 26: 1 byte differs (&0100), a mirror of page 2\n"
              "page 27: 2 bytes differ (&2000-&2FFF), a mirror of page 3\n");

    // Rows of up to 8 consecutive bytes; a few of them, or all with --bytes.
    std::vector<Chunk> more = chunks;
    // The copy still ends with page 40, which is dropped here and from chunks further down, so
    // both files have pages 0 to 7 and a period of 8.
    more.pop_back();
    // The two sides differ by 0x80 at each offset, so all 20 bytes count. They split into rows of
    // 8, 8 and 4.
    for (int i = 0; i < 20; ++i) {
        chunks[5].data[0x1000 + i] = uint8_t(i);
        more[5].data[0x1000 + i] = uint8_t(0x80 + i);
    }
    chunks[5].data[0x3000] = 0xAA;
    more[5].data[0x3000] = 0xBB;
    // The byte at 0x3001 stays equal, so 0x3000 and 0x3002 can't share a row. That makes the total
    // 20 + 2 = 22.
    chunks[5].data[0x3002] = 0xCC;
    more[5].data[0x3002] = 0xDD;
    chunks.pop_back();
    WriteFile(dir.File("d.xpr"), Riff("CXME", chunks));
    WriteFile(dir.File("e.xpr"), Riff("CXME", more));
    const std::string rows =
        "page 5: 22 bytes differ (&1000-&3002)\n"
        "  &1000: 00 01 02 03 04 05 06 07 -> 80 81 82 83 84 85 86 87\n"
        "  &1008: 08 09 0A 0B 0C 0D 0E 0F -> 88 89 8A 8B 8C 8D 8E 8F\n"
        "  &1010: 10 11 12 13 -> 90 91 92 93\n"
        "  &3000: AA -> BB\n";
    const std::string mirrors =
        "page 13: 22 bytes differ (&1000-&3002), a mirror of page 5\n"
        "page 21: 22 bytes differ (&1000-&3002), a mirror of page 5\n"
        "page 29: 22 bytes differ (&1000-&3002), a mirror of page 5\n";
    run = Tool({"diff", dir.File("d.xpr"), dir.File("e.xpr")});
    EXPECT_EQ(run.status, 1) << run.err;
    // Four rows are shown, with 8 + 8 + 4 + 1 = 21 bytes. The one byte of the fifth row is counted
    // in the closing line.
    EXPECT_EQ(run.out, rows + "  ... 1 more byte (--bytes lists them all)\n" + mirrors);
    // The option stands between the two files, so options are accepted anywhere after the command.
    run = Tool({"diff", dir.File("d.xpr"), "--bytes", dir.File("e.xpr")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, rows + "  &3002: CC -> DD\n" + mirrors);
    EXPECT_EQ(Tool({"info", "--bytes", dir.File("d.xpr")}).status, 2) << "diff's option only";

    run = Tool({"diff", dir.File("a.xpr"), dir.File("a.xpr")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");

    // c has a second bank and, with page 40, a mirror period of 32.
    run = Tool({"diff", dir.File("b.xpr"), dir.File("c.xpr")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines;
    for (const std::string& line : Lines(run.out))
        if (line.rfind("  ", 0) != 0) lines.push_back(line);  // without the byte rows
    // Pages 0 to 7 are the same in both, since c.xpr was written from the chunks of b.xpr. The 24
    // lines are for pages 8 to 31, and one more covers the whole extra bank.
    ASSERT_EQ(lines.size(), 24u + 1u) << run.out;  // pages 8-31: mirrors in b, empty in c
    EXPECT_EQ(lines[0].rfind("page 8: ", 0), 0u) << run.out;
    EXPECT_EQ(lines[23].rfind("page 31: ", 0), 0u) << run.out;
    EXPECT_EQ(lines[24], "pages 32-63: only in " + dir.File("c.xpr"));

    // The same eight pages as a.xpr in the plain form, with the same period of 8. Every page reads
    // alike, so the form is the one difference to report, and it is enough for status 1.
    std::vector<Chunk> plainChunks;
    for (int page = 0; page < 8; ++page) plainChunks.push_back(Cb(page, PageData(page)));
    plainChunks[2].data[0x100] = 0x11;  // as in a.xpr
    plainChunks[3].data[0x2000] = 0x30;
    plainChunks[3].data[0x2FFF] = 0x40;
    WriteFile(dir.File("a.cpr"), Riff("AMS!", plainChunks));
    run = Tool({"diff", dir.File("a.cpr"), dir.File("a.xpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "form: " + dir.File("a.cpr") + " is plain, " + dir.File("a.xpr") + " is extended\n");

    run = Tool({"diff", dir.File("a.xpr"), dir.File("absent.xpr")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "absent.xpr: cannot open")) << run.err;

    // A listing that could not be written is trouble, not "they differ".
    run = support::RunProgram(CPRTOOL_PATH, {"diff", dir.File("a.xpr"), dir.File("b.xpr")},
                              "/dev/full");
    EXPECT_EQ(run.status, 2) << run.err;
}

// The page numbers of a file's page chunks ("cb" NN or "CX" and 16 bits),
// in file order.
std::vector<uint32_t> PageChunks(const Bytes& file) {
    // Walks the chunks by their own sizes from behind the 12-byte RIFF header and stops once fewer
    // than 8 bytes are left for a header. Chunks with other ids are stepped over. The data is not
    // padded, so an odd size leads to an odd offset.
    std::vector<uint32_t> pages;
    for (size_t at = 12; file.size() >= at + 8;) {
        uint32_t size = LittleEndian32(file.data() + at + 4);
        // The id holds two decimal digits: '3' and '1' give 3 * 10 + 1 = 31.
        if (file[at] == 'c' && file[at + 1] == 'b')
            pages.push_back(uint32_t((file[at + 2] - '0') * 10 + file[at + 3] - '0'));
        // The high byte comes first: 0x01 0x00 gives 256.
        if (file[at] == 'C' && file[at + 1] == 'X')
            pages.push_back(uint32_t(file[at + 2] << 8 | file[at + 3]));
        at += 8 + size;
    }
    return pages;
}

// The last page is included, so PagesUpTo(31) has 32 entries.
std::vector<uint32_t> PagesUpTo(uint32_t last) {
    std::vector<uint32_t> pages;
    for (uint32_t page = 0; page <= last; ++page) pages.push_back(page);
    return pages;
}

// Page 256 is the first of bank 8, not page 0 again: its number's high
// byte counts.
TEST(CprTool, InfoTakesTheHighByteOfAnExtendedPageNumber) {
    TempDir dir;
    WriteFile(dir.File("far.xpr"), Riff("CXME", {Cx(0, PageData(0)), Cx(256, PageData(256))}));
    ToolRun run = Tool({"info", dir.File("far.xpr")});
    ASSERT_EQ(run.status, 0) << run.err;
    // 256 / 32 = 8, and counting from bank 0 that makes 9 banks. If the high byte were dropped,
    // the chunk would replace page 0 and there would be a single bank.
    EXPECT_TRUE(Contains(run.out, "banks: 9\n")) << run.out;
    EXPECT_TRUE(Contains(run.out,
                         "chunks:\n"
                         "  offset 12, 16384 bytes: page 0\n"
                         "  offset 16404, 16384 bytes: page 256\n"
                         "bank 0 (pages 0-31):\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "bank 8 (pages 256-287):\n  page 256: held in the file\n"))
        << run.out;
}

TEST(CprTool, ConvertsBothWaysKeepingWhatTheCartridgeShows) {
    struct Case {
        const char* name;
        std::string form;
        std::vector<Chunk> chunks;
        const char* outName;
        // The pages the output holds: those of the file where the other
        // form's mirrors show the rest as the input did, else every page.
        std::vector<uint32_t> written;
    };
    // In the sparse cases the highest page gives the same period in either form, 8 for pages 5 and
    // 6, so the holes can stay holes. The output lists pages in ascending order even though the
    // first input starts with page 5. With a period of 3, page 3 reads as page 0 and its own chunk
    // is hidden. A plain period is a power of two, so all 32 pages have to be written out.
    const std::vector<Case> cases = {
        {"plain_with_holes",
         "AMS!",
         {Cb(5, PageData(5)), Cb(0, PageData(0)), Cb(0, PageData(9))},
         "out.xpr",
         {0, 5}},
        {"plain_full", "AMS!",
         [] {
             std::vector<Chunk> chunks;
             for (int page = 0; page < 32; ++page) chunks.push_back(Cb(page, PageData(page)));
             return chunks;
         }(),
         "out.xpr", PagesUpTo(31)},
        {"extended_with_holes",
         "CXME",
         {Cx(0, PageData(0)), Cx(6, PageData(6))},
         "out.cpr",
         {0, 6}},
        // A period of 3 is no period a plain image's mirrors can have.
        {"extended_nbbk",
         "CXME",
         {Nbbk(3), Cx(0, PageData(0)), Cx(1, PageData(1)), Cx(2, PageData(2)), Cx(3, PageData(3))},
         "out.cpr",
         PagesUpTo(31)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The input has no extension, so its form has to come from its contents. The output's form
        // comes from its name.
        WriteFile(dir.File("in"), Riff(c.form, c.chunks));
        ToolRun run = Tool({"convert", dir.File("in"), dir.File(c.outName)});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        Loaded before = LoadPath(dir.File("in"));
        Loaded after = LoadPath(dir.File(c.outName));
        ASSERT_TRUE(before.image && after.image) << c.name;
        // An extended image has a bank table and a plain one has none. The output has the opposite
        // form to the input, so a table is expected just when the input was "AMS!".
        EXPECT_EQ(after.image->bankTable != nullptr, c.form == "AMS!") << c.name;
        // Comparing the first bank is enough, since no case has a page above 31.
        ExpectSameView(before.image.get(), after.image.get());
        EXPECT_EQ(PageChunks(ReadBytes(dir.File(c.outName))), c.written) << c.name;
    }
}

TEST(CprTool, ConvertRefusesAnExtendedImageThatDoesNotFit) {
    TempDir dir;
    // Page 40 lies in the second bank, which a plain image doesn't have. Dropping it would lose
    // data, so the conversion is refused.
    WriteFile(dir.File("big.xpr"), Riff("CXME", {Cx(0, PageData(0)), Cx(40, PageData(40))}));
    ToolRun run = Tool({"convert", dir.File("big.xpr"), dir.File("small.cpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cprtool: " + dir.File("big.xpr") +
                           ": doesn't fit a plain image: it has 2 banks (pages up to 40), a plain "
                           "image holds pages 0 to 31\n");
    // A conversion to the form the file already has is an error, not a copy.
    run = Tool({"convert", dir.File("big.xpr"), dir.File("again.xpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cprtool: " + dir.File("big.xpr") + ": already an extended image\n");
    run = Tool({"convert", dir.File("absent.cpr"), dir.File("x.xpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cannot open: No such file or directory"));
    // None of the three failed runs may leave an output or a temporary file beside the input.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"big.xpr"});
}

}  // namespace

// The temporary file is created afresh: a link planted at a name of the
// writer's pid and the target's hash is removed, not written through.
TEST(CprTool, BuildDoesNotWriteThroughALinkAtItsTemporaryName) {
    TempDir dir;
    WriteFile(dir.File("p0.bin"), PageData(0));
    Bytes victim = PageData(7, 100);
    WriteFile(dir.File("victim"), victim);
    // The pipe holds the child back until the link exists. The link's name contains the child's
    // pid, which is known only after the fork, and the pid stays the same across execl.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With its own copy of the write end closed, the child sees end of file if the parent
        // gives up before sending the byte. It then leaves with 99 instead of waiting forever.
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(99);
        // The tool's output would otherwise mix with that of the test run.
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(CPRTOOL_PATH, CPRTOOL_PATH, "build", dir.File("out.cpr").c_str(),
              dir.File("p0.bin").c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the cleanup of the copied test process, which
        // belongs to the parent.
        _exit(98);
    }
    close(go[0]);
    std::string temporary = dir.File(files::TemporaryName("out.cpr", child, 0));
    // This must come before the write to the pipe, since the tool may create its temporary file as
    // soon as it starts.
    ASSERT_EQ(symlink(dir.File("victim").c_str(), temporary.c_str()), 0);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a process that exited by itself, so that is settled
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Writing through the link would have replaced these 100 bytes with the image. The folder
    // listing below shows that the link itself is gone too.
    EXPECT_EQ(ReadBytes(dir.File("victim")), victim);
    Loaded built = LoadPath(dir.File("out.cpr"));
    ASSERT_TRUE(built.image);
    EXPECT_EQ(TagOf(built.image->pages[0]), 0u);
    std::vector<std::string> left = FolderEntries(dir.Path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.cpr", "p0.bin", "victim"}));
}

// The temporary's name has one short length: an output name as long as the
// folder allows still works.
TEST(CprTool, BuildWritesAnOutputOfTheLongestNameTheFolderAllows) {
    TempDir dir;
    WriteFile(dir.File("p0.bin"), PageData(0));
    // 251 letters and the 4 of ".xpr" make 255, the usual limit for one name on Linux file
    // systems. A temporary name made by adding to the output name would be too long to create.
    std::string out = dir.File(std::string(255 - 4, 'o') + ".xpr");
    ToolRun run = Tool({"build", out, dir.File("p0.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    Loaded built = LoadPath(out);
    ASSERT_TRUE(built.image);
    EXPECT_EQ(TagOf(built.image->pages[0]), 0u);
    // The two entries are the page file and the image, so no temporary file stays behind.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
}

// A FIFO named as the image: info says so at once instead of waiting for a
// writer. The tool runs under an alarm, so a wait fails the test.
TEST(CprTool, InfoRefusesAFifoWithoutWaiting) {
    TempDir dir;
    std::string fifo = dir.File("cart.xpr");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and here
    // none ever does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A pending alarm survives execl, so it also limits the tool. If the tool hangs, SIGALRM
        // ends it after 10 seconds, and WIFEXITED below is then false.
        alarm(10);
        close(errPipe[0]);
        dup2(errPipe[1], 2);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        execl(CPRTOOL_PATH, CPRTOOL_PATH, "info", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    // The parent has to give up its write end, or the read loop would never see end of file once
    // the child is gone.
    close(errPipe[1]);
    std::string err;
    char buffer[256];
    // The pipe is read to its end before waitpid. In the other order, a child with more output
    // than the pipe holds would block while the parent waited for it.
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the tool waited on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The full text is compared, so the refusal names the kind of file as its reason and prints
    // nothing else.
    EXPECT_EQ(err, "cprtool: " + fifo + ": cannot open: not a regular file\n");
}
