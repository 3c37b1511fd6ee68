// SaveCPR: the file layout, each page saved under its own number, and the
// previous file surviving a save that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "ImageFiles.h"

using namespace cprtest;

namespace {

constexpr size_t kChunk = 8 + kPage;

void Program(CartridgeImageData* cart, uint8_t page, uint16_t offset, uint8_t value) {
    StdoutCapture quiet;
    WriteCPR(cart, 1, 0x1555, 0xAA);
    WriteCPR(cart, 0, 0x2AAA, 0x55);
    WriteCPR(cart, 1, 0x1555, 0xA0);
    WriteCPR(cart, page, offset, value);
}

bool Save(CartridgeImageData* cart) {
    StdoutCapture quiet;
    return SaveCPR(cart);
}

uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// The saved form: "RIFF", size, "CXME", then one full "CX" chunk per page number.
void ExpectSavedLayout(const Bytes& file, int banks) {
    ASSERT_EQ(file.size(), banks * 0x80100u + 12);
    EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(Le32(file, 4), banks * 0x80100u + 4);
    EXPECT_EQ(memcmp(file.data() + 8, "CXME", 4), 0);
    for (int j = 0; j < banks * 32; ++j) {
        size_t at = 12 + j * kChunk;
        ASSERT_EQ(file[at], 'C') << j;
        ASSERT_EQ(file[at + 1], 'X') << j;
        ASSERT_EQ(file[at + 2], j >> 8) << j;
        ASSERT_EQ(file[at + 3], j & 0xFF) << j;
        ASSERT_EQ(Le32(file, at + 4), kPage) << j;
    }
}

const uint8_t* SavedPage(const Bytes& file, int j) {
    return file.data() + 12 + j * kChunk + 8;
}

TEST(Save, TwoBanksRoundTrip) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 64; ++page) chunks.push_back(Cx(page, PageData(page)));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks), "two.xpr");
    ASSERT_TRUE(loaded.image);
    CartridgeImageData* cart = loaded.image.get();
    Program(cart, 6, 0x0042, 0x81);
    ReadCPR(cart, 0, 0x3FFE);
    Program(cart, 9, 0x0043, 0x18);  // no effect: the unlock writes miss in bank 1
    ASSERT_TRUE(Save(cart));
    EXPECT_EQ(cart->modified, 1);

    Bytes file = ReadFile(dir.File("two.xpr"));
    ExpectSavedLayout(file, 2);
    EXPECT_EQ(file.size(), 1049100u);
    EXPECT_EQ(Le32(file, 4), 1049092u);

    Loaded again = LoadPath(dir.File("two.xpr"));
    ASSERT_TRUE(again.image);
    ASSERT_EQ(again.image->bankCount, 2);
    for (int j = 0; j < 64; ++j) {
        Bytes expected = PageData(j);
        if (j == 6) expected[0x42] |= 0x81;
        EXPECT_EQ(memcmp(again.image->bankTable[j], expected.data(), kPage), 0) << j;
    }
}

TEST(Save, NbbkMirrorsAreSavedAsEachPagesOwnData) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 64; ++page) chunks.push_back(Cx(page, PageData(page)));
    chunks.push_back(Nbbk(4));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks), "nbbk.xpr");
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 4, 0x0100, 0xFF);  // page 4 shows page 0
    ASSERT_TRUE(Save(loaded.image.get()));

    Bytes file = ReadFile(dir.File("nbbk.xpr"));
    ExpectSavedLayout(file, 2);
    Loaded again = LoadPath(dir.File("nbbk.xpr"));
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.output.find("Obtained"), std::string::npos);
    for (int j = 0; j < 64; ++j) {
        Bytes expected = PageData(j);
        if (j == 0) expected[0x100] = 0xFF;
        EXPECT_EQ(memcmp(again.image->bankTable[j], expected.data(), kPage), 0) << j;
        for (int i = 0; i < j; ++i) ASSERT_NE(again.image->bankTable[j], again.image->bankTable[i]);
    }
}

TEST(Save, EveryPageNumberGetsItsOwnMemory) {
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        int banks;
        // The tag each saved page must carry; -1: all zeros (the empty page).
        std::function<int(int)> savedTag;
    };
    const std::vector<Case> cases = {
        {"out_of_order",
         {Cx(2, PageData(2)), Cx(0, PageData(0)), Cx(1, PageData(1))},
         1,
         [](int j) { return j % 4 < 3 ? j % 4 : -1; }},
        {"out_of_order_full_bank",
         [] {
             std::vector<Chunk> chunks;
             for (int page = 31; page >= 0; --page) chunks.push_back(Cx(page, PageData(page)));
             return chunks;
         }(),
         1, [](int j) { return j; }},
        {"pages_0_and_40",
         {Cx(40, PageData(40)), Cx(0, PageData(0))},
         2,
         [](int j) { return j == 0 || j == 40 ? j : -1; }},
        {"mirrors_of_a_short_file",
         {Cx(0, PageData(0)), Cx(1, PageData(1)), Cx(2, PageData(2))},
         1,
         [](int j) { return (j % 4) < 3 ? j % 4 : -1; }},
        {"repeated_page",
         {Cx(0, PageData(100)), Cx(1, PageData(1)), Cx(0, PageData(0))},
         1,
         [](int j) { return j % 2; }},
        {"one_page_many_banks",
         {Cx(0, PageData(0)), Cx(100, PageData(100))},
         4,
         [](int j) { return j == 0 || j == 100 ? j : -1; }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Loaded loaded = LoadBytes(dir, Riff("CXME", c.chunks), "image.xpr");
        ASSERT_TRUE(loaded.image) << c.name;
        ASSERT_TRUE(Save(loaded.image.get())) << c.name;
        Bytes file = ReadFile(dir.File("image.xpr"));
        ExpectSavedLayout(file, c.banks);
        Bytes zeros(kPage, 0);
        for (int j = 0; j < c.banks * 32; ++j) {
            int tag = c.savedTag(j);
            Bytes expected = tag < 0 ? zeros : PageData(tag);
            EXPECT_EQ(memcmp(SavedPage(file, j), expected.data(), kPage), 0)
                << c.name << " page " << j;
        }
    }
}

TEST(Save, AProgrammedEmptyPageIsSavedWhereverItShows) {
    TempDir dir;
    Loaded loaded =
        LoadBytes(dir, Riff("CXME", {Cx(0, PageData(0)), Cx(40, PageData(40))}), "e.xpr");
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 5, 0x0007, 0x70);
    ASSERT_TRUE(Save(loaded.image.get()));
    Bytes file = ReadFile(dir.File("e.xpr"));
    for (int j : {1, 5, 31, 32, 63}) EXPECT_EQ(SavedPage(file, j)[7], 0x70) << j;
    EXPECT_EQ(SavedPage(file, 40)[7], PageData(40)[7]);
}

TEST(Save, PlainImagesAreNotSaved) {
    TempDir dir;
    Bytes original = Riff("AMS!", {Cb(0, PageData(0))});
    Loaded loaded = LoadBytes(dir, original, "plain.cpr");
    ASSERT_TRUE(loaded.image);
    EXPECT_FALSE(Save(loaded.image.get()));
    EXPECT_EQ(ReadFile(dir.File("plain.cpr")), original);
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u);
}

TEST(Save, ThroughASymbolicLinkKeepingThePermissionBits) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    std::string target = dir.File("real/cart.xpr");
    WriteFile(target, Riff("CXME", {Cx(0, PageData(0))}));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/cart.xpr", dir.File("link.xpr").c_str()), 0);

    Loaded loaded = LoadPath(dir.File("link.xpr"));
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 0, 0x0001, 0xFF);
    ASSERT_TRUE(Save(loaded.image.get()));

    struct stat link;
    ASSERT_EQ(lstat(dir.File("link.xpr").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat saved;
    ASSERT_EQ(stat(target.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    Bytes file = ReadFile(target);
    ExpectSavedLayout(file, 1);
    EXPECT_EQ(SavedPage(file, 0)[1], 0xFF);
    EXPECT_EQ(FolderEntries(dir.File("real")).size(), 1u) << "no temporary file is left behind";
}

TEST(Save, AFileSizeLimitFailsTheSaveAndTheOriginalSurvives) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 64; ++page) chunks.push_back(Cx(page, PageData(page)));
    Bytes original = Riff("CXME", chunks);
    std::string path = dir.File("full.xpr");
    WriteFile(path, original);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit makes every write past 256 KB fail with EFBIG, as a full
        // disk would; root is held to it too.
        signal(SIGXFSZ, SIG_IGN);
        if (!freopen("/dev/null", "w", stdout)) _exit(3);
        CartridgeImageData* cart = LoadCPR(path.c_str());
        if (!cart) _exit(4);
        WriteCPR(cart, 1, 0x1555, 0xAA);
        WriteCPR(cart, 0, 0x2AAA, 0x55);
        WriteCPR(cart, 1, 0x1555, 0xA0);
        WriteCPR(cart, 0, 0x0000, 0xFF);
        struct rlimit limit {
            256 * 1024, 256 * 1024
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
        bool saved = SaveCPR(cart);
        bool stillModified = cart->modified == 1;
        FreeCPR(cart);
        _exit(saved ? 1 : stillModified ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save said it succeeded";
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"full.xpr"});
}

// The file is replaced by a rename, which needs only the folder's permission;
// the file's own must still stop the save, as opening it for writing would.
TEST(Save, AFileTheUserMayNotWriteIsNotReplaced) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    std::string folder = dir.File("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    std::string path = folder + "/read_only.xpr";
    Bytes original = Riff("CXME", {Cx(0, PageData(0))});
    WriteFile(path, original);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    // Root may write anything, so the save runs as an ordinary user.
    bool root = geteuid() == 0;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (access(path.c_str(), W_OK) == 0) _exit(3);
        if (!freopen("/dev/null", "w", stdout)) _exit(4);
        CartridgeImageData* cart = LoadCPR(path.c_str());
        if (!cart) _exit(5);
        bool saved = SaveCPR(cart);
        FreeCPR(cart);
        _exit(saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop to an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save replaced a file it may not write";
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"read_only.xpr"});
}

TEST(Save, AVanishedFolderFailsTheSave) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("gone").c_str(), 0755), 0);
    std::string path = dir.File("gone/cart.xpr");
    WriteFile(path, Riff("CXME", {Cx(0, PageData(0))}));
    Loaded loaded = LoadPath(path);
    ASSERT_TRUE(loaded.image);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(rmdir(dir.File("gone").c_str()), 0);
    EXPECT_FALSE(Save(loaded.image.get()));
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

}  // namespace
