// SaveCPR: the file layout, each page saved under its own number, and the
// previous file surviving a save that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ImageFiles.h"
#include "cartridge/ByteOrder.h"
#include "files/SafeWrite.h"

using namespace cprtest;

namespace {

// One saved page on disk: a four-byte chunk name, a four-byte size, then the page data. With the
// 0x4000-byte pages used here that is 16392 bytes, and 32 of them make the 0x80100 bytes per bank
// that ExpectSavedLayout counts.
constexpr size_t kChunk = 8 + kPage;

// Programs one byte the way a flash chip is told to: two unlock writes, the 0xA0 program command,
// then the data write. The order matters, since the last write only takes effect after the other
// three. Programming sets bits and clears none, so tests expect the old byte ORed with the value.
void Program(CartridgeImageData* cart, uint8_t page, uint16_t offset, uint8_t value) {
    StdoutCapture quiet;
    WriteCPR(cart, 1, 0x1555, 0xAA);
    WriteCPR(cart, 0, 0x2AAA, 0x55);
    WriteCPR(cart, 1, 0x1555, 0xA0);
    WriteCPR(cart, page, offset, value);
}

// The capture lives until the return value has been computed, so whatever SaveCPR prints stays out
// of the test output.
bool Save(CartridgeImageData* cart) {
    StdoutCapture quiet;
    return SaveCPR(cart);
}

// The saved form: "RIFF", size, "CXME", then one full "CX" chunk per page number.
void ExpectSavedLayout(const Bytes& file, int banks) {
    // Fatal, and first, because the checks below index into the file without looking at its
    // length.
    ASSERT_EQ(file.size(), banks * 0x80100u + 12);
    EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
    // The RIFF size leaves out the eight bytes of "RIFF" and the size itself but counts "CXME",
    // hence 4 here against 12 for the whole file.
    EXPECT_EQ(LittleEndian32(file.data() + 4), banks * 0x80100u + 4);
    EXPECT_EQ(memcmp(file.data() + 8, "CXME", 4), 0);
    for (int j = 0; j < banks * 32; ++j) {
        size_t at = 12 + j * kChunk;
        ASSERT_EQ(file[at], 'C') << j;
        ASSERT_EQ(file[at + 1], 'X') << j;
        // The page number is stored high byte first, unlike the size after it, which is
        // little-endian. Page 40 is the bytes 0, 40.
        ASSERT_EQ(file[at + 2], j >> 8) << j;
        ASSERT_EQ(file[at + 3], j & 0xFF) << j;
        ASSERT_EQ(LittleEndian32(file.data() + at + 4), kPage) << j;
    }
}

// Points into the caller's buffer at the data of page j, past the 12-byte file header and that
// page's own 8-byte chunk header. Page 40 starts at 12 + 40 * 16392 + 8 = 655700. The buffer must
// outlive the pointer, and j must lie within the saved banks.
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
    // This read has to stand between the two Program calls: the first one works and the second
    // must not, though both send the same sequence.
    ReadCPR(cart, 0, 0x3FFE);
    Program(cart, 9, 0x0043, 0x18);  // no effect: the unlock writes miss in bank 1
    ASSERT_TRUE(Save(cart));
    // A successful save leaves the flag set; it is not reset to mean "nothing left to save".
    EXPECT_EQ(cart->modified, 1);

    Bytes file = ReadBytes(dir.File("two.xpr"));
    ExpectSavedLayout(file, 2);
    // The same sizes written out as plain numbers, so that a mistake in the helper's formula would
    // show: 2 * 524544 + 12 and 2 * 524544 + 4.
    EXPECT_EQ(file.size(), 1049100u);
    EXPECT_EQ(LittleEndian32(file.data() + 4), 1049092u);

    Loaded again = LoadPath(dir.File("two.xpr"));
    ASSERT_TRUE(again.image);
    ASSERT_EQ(again.image->bankCount, 2);
    for (int j = 0; j < 64; ++j) {
        Bytes expected = PageData(j);
        // Page 9 gets no such line: the second Program must have left it untouched.
        if (j == 6) expected[0x42] |= 0x81;
        EXPECT_EQ(memcmp(again.image->bankTable[j], expected.data(), kPage), 0) << j;
    }
}

// With NBBK 4, page 4 is a view of page 0 while the image is in use, yet the file still holds data
// of its own for page 4. The save must write that data under number 4, not what the mirror shows,
// and the byte programmed through page 4 must land in page 0.
TEST(Save, NbbkMirrorsAreSavedAsEachPagesOwnData) {
    TempDir dir;
    std::vector<Chunk> chunks;
    for (int page = 0; page < 64; ++page) chunks.push_back(Cx(page, PageData(page)));
    chunks.push_back(Nbbk(4));
    Loaded loaded = LoadBytes(dir, Riff("CXME", chunks), "nbbk.xpr");
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 4, 0x0100, 0xFF);  // page 4 shows page 0
    ASSERT_TRUE(Save(loaded.image.get()));

    Bytes file = ReadBytes(dir.File("nbbk.xpr"));
    // The exact size leaves no room for an NBBK chunk, so the mirroring is not carried into the
    // saved file.
    ExpectSavedLayout(file, 2);
    Loaded again = LoadPath(dir.File("nbbk.xpr"));
    ASSERT_TRUE(again.image);
    EXPECT_EQ(again.output.find("Obtained"), std::string::npos);
    for (int j = 0; j < 64; ++j) {
        Bytes expected = PageData(j);
        if (j == 0) expected[0x100] = 0xFF;
        EXPECT_EQ(memcmp(again.image->bankTable[j], expected.data(), kPage), 0) << j;
        // Equal contents would not prove separate memory, so the pointers are compared too: a page
        // sharing another's memory would change along with it when programmed.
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
    // Where pages are missing, the expected tags show two rules. A short image repeats over the
    // bank at the next power of two: three pages repeat every four, so page 6 carries tag 2 and
    // page 7 is empty. Gaps below the highest page are empty: page 40 needs two banks, and the
    // other 62 pages are zeros. When a number occurs twice the later chunk wins, so tag 100 never
    // appears.
    const std::vector<Case> cases = {
        {"out_of_order",
         {Cx(2, PageData(2)), Cx(0, PageData(0)), Cx(1, PageData(1))},
         1,
         [](int j) { return j % 4 < 3 ? j % 4 : -1; }},
        {"out_of_order_full_bank",
         [] {
             // Loaded in descending order, so a save that wrote pages in the order they were read
             // would put page 31 under number 0.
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
        // Nothing has been programmed, yet the save still writes the file out in full.
        ASSERT_TRUE(Save(loaded.image.get())) << c.name;
        Bytes file = ReadBytes(dir.File("image.xpr"));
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

// Page numbers without a chunk share one empty page, so a byte programmed through page 5 shows at
// every one of them, in the second bank as well. Page 40 has its own data and must not change.
TEST(Save, AProgrammedEmptyPageIsSavedWhereverItShows) {
    TempDir dir;
    Loaded loaded =
        LoadBytes(dir, Riff("CXME", {Cx(0, PageData(0)), Cx(40, PageData(40))}), "e.xpr");
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 5, 0x0007, 0x70);
    ASSERT_TRUE(Save(loaded.image.get()));
    Bytes file = ReadBytes(dir.File("e.xpr"));
    for (int j : {1, 5, 31, 32, 63}) EXPECT_EQ(SavedPage(file, j)[7], 0x70) << j;
    EXPECT_EQ(SavedPage(file, 40)[7], PageData(40)[7]);
}

TEST(Save, PlainImagesAreNotSaved) {
    TempDir dir;
    Bytes original = Riff("AMS!", {Cb(0, PageData(0))});
    Loaded loaded = LoadBytes(dir, original, "plain.cpr");
    ASSERT_TRUE(loaded.image);
    EXPECT_FALSE(Save(loaded.image.get()));
    EXPECT_EQ(ReadBytes(dir.File("plain.cpr")), original);
    // A refused save must not leave a temporary beside the cartridge either.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u);
}

TEST(Save, ThroughASymbolicLinkKeepingModeOwnerAndGroup) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    std::string target = dir.File("real/cart.xpr");
    WriteFile(target, Riff("CXME", {Cx(0, PageData(0))}));
    // An unusual mode, so that one a new file would commonly get by default cannot pass for the
    // kept one.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // Root saving a user's cartridge must leave it the user's, or the user's
    // own saves fail from then on.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    // The link's target is relative to the folder the link is in, not to the working directory.
    ASSERT_EQ(symlink("real/cart.xpr", dir.File("link.xpr").c_str()), 0);

    Loaded loaded = LoadPath(dir.File("link.xpr"));
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 0, 0x0001, 0xFF);
    ASSERT_TRUE(Save(loaded.image.get()));

    struct stat link;
    // lstat looks at the link itself: renaming the new file over the link's path would have turned
    // it into a regular file and left the real cartridge old.
    ASSERT_EQ(lstat(dir.File("link.xpr").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    struct stat saved;
    ASSERT_EQ(stat(target.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(saved.st_uid, 65534u);
        EXPECT_EQ(saved.st_gid, 65534u);
    }
    Bytes file = ReadBytes(target);
    ExpectSavedLayout(file, 1);
    EXPECT_EQ(SavedPage(file, 0)[1], 0xFF);
    EXPECT_EQ(FolderEntries(dir.File("real")).size(), 1u) << "no temporary file is left behind";
}

// The temporary's name has one short length, so it fits wherever the
// cartridge's own name fits.
TEST(Save, ACartridgeWithTheLongestNameTheFolderAllows) {
    TempDir dir;
    // 251 letters and the 4-byte extension reach the usual limit of 255 bytes, so a temporary
    // named by adding anything to this name could not be created.
    std::string name = std::string(255 - 4, 'c') + ".xpr";
    Loaded loaded = LoadBytes(dir, Riff("CXME", {Cx(0, PageData(0))}), name);
    ASSERT_TRUE(loaded.image);
    Program(loaded.image.get(), 0, 0x0002, 0x0F);
    ASSERT_TRUE(Save(loaded.image.get()));
    EXPECT_EQ(SavedPage(ReadBytes(dir.File(name)), 0)[2], PageData(0)[2] | 0x0F);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{name});
}

// What a save killed part way left behind goes with the next save of the same
// cartridge; nothing of a running writer's or of another cartridge's does.
TEST(Save, RemovesTheTemporariesThatKilledSavesOfTheSameCartridgeLeft) {
    TempDir dir;
    // A process id that belonged to a real process and is now free. The wait is needed: until it
    // is reaped, an exited child still counts as existing.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string stale = files::TemporaryName("cart.xpr", dead, 0x5eed);
    // Process 1 is always running, so this file must be taken for a live writer's.
    std::string running = files::TemporaryName("cart.xpr", 1, 0x5eed);
    std::string otherCartridge = files::TemporaryName("other.xpr", dead, 0x5eed);
    for (const std::string& name : {stale, running, otherCartridge})
        WriteFile(dir.File(name), Bytes(100, 1));

    Loaded loaded = LoadBytes(dir, Riff("CXME", {Cx(0, PageData(0))}), "cart.xpr");
    ASSERT_TRUE(loaded.image);
    ASSERT_TRUE(Save(loaded.image.get()));
    std::vector<std::string> left = FolderEntries(dir.Path());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {running, otherCartridge, "cart.xpr"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

// Saves that can fail, each in a child process running as a user whom the
// folder and file modes bind (root drops to nobody), under an optional file
// size limit that makes writes past it fail with EFBIG, as a full disk would
// (root is held to it too).
TEST(Save, WhereTheFolderOrTheDiskRefusesTheOriginalSurvivesOrTheFileItselfIsRewritten) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        rlim_t sizeLimit;  // 0: none
        bool saved;
    };
    const Case cases[] = {
        {"no_room_for_the_new_file", 0777, 0666, 256 * 1024, false},
        // Renaming over it needs only the folder's permission.
        {"file_the_user_may_not_write", 0777, 0444, 0, false},
        {"folder_refuses_a_new_file", 0555, 0666, 0, true},
        {"folder_and_file_refuse", 0555, 0444, 0, false},
        // The file is first given its new length, so nothing changes.
        {"folder_refuses_and_no_room_in_the_file", 0555, 0666, 256 * 1024, false},
    };
    // One page makes a file far below the 256 KiB limit, while the saved bank needs 524556 bytes
    // and crosses it part way.
    const Bytes original = Riff("CXME", {Cx(0, PageData(0))});
    for (const Case& c : cases) {
        TempDir dir;
        // The child may run as another user, who must be able to pass through this folder to reach
        // the one under test.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        std::string folder = dir.File("shared");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::string path = folder + "/cart.xpr";
        WriteFile(path, original);
        // The modes are set only once the file exists, because a folder with mode 0555 would
        // refuse its creation to an ordinary user. Using chmod also keeps the umask out of it.
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            if (!freopen("/dev/null", "w", stdout)) _exit(3);
            CartridgeImageData* cart = LoadCPR(path.c_str());
            if (!cart) _exit(4);
            WriteCPR(cart, 1, 0x1555, 0xAA);
            WriteCPR(cart, 0, 0x2AAA, 0x55);
            WriteCPR(cart, 1, 0x1555, 0xA0);
            WriteCPR(cart, 0, 0x0001, 0xFF);
            if (c.sizeLimit) {
                // By default this signal kills the process at the limit; ignored, it lets the
                // write return EFBIG, which the save must then handle.
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit {
                    c.sizeLimit, c.sizeLimit
                };
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(5);
            }
            bool saved = SaveCPR(cart);
            bool stillModified = cart->modified == 1;
            FreeCPR(cart);
            // The exit status carries the result to the parent: 0 saved, 1 refused, 6 the modified
            // flag was lost; 3 to 5 mean that the setup failed. _exit skips the exit handlers and
            // buffers inherited from the parent.
            _exit(!stillModified ? 6 : saved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Gives back write permission on the folder, without which an ordinary user could not
        // remove the file in it during cleanup.
        chmod(folder.c_str(), 0755);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop to an ordinary user here";
        EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1) << c.name;
        Bytes file = ReadBytes(path);
        if (c.saved) {
            ExpectSavedLayout(file, 1);
            EXPECT_EQ(SavedPage(file, 0)[1], 0xFF) << c.name;
            struct stat after;
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            // A rename would have brought in a new inode. This holds for every case marked saved
            // because the only one has a folder that refuses new files; a case that saves by
            // renaming would need its own check.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": written in place";
        } else {
            EXPECT_EQ(file, original) << c.name;
        }
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"cart.xpr"}) << c.name;
    }
}

// The image was read into memory, so it outlives its file, but the save has no folder to write to.
// It must report failure and must not create the folder again.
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
