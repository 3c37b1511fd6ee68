// cprtool, run as a user runs it, on files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ImageFiles.h"
#include "files/SafeWrite.h"

using namespace cprtest;

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ToolRun Tool(const TempDir& dir, const std::vector<std::string>& args) {
    std::string command = Quote(CPRTOOL_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(dir.File(".out")) + " 2>" + Quote(dir.File(".err"));
    int raw = system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    Bytes out = ReadFile(dir.File(".out")), err = ReadFile(dir.File(".err"));
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    unlink(dir.File(".out").c_str());
    unlink(dir.File(".err").c_str());
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Both images show the same bytes at every page number of bank 0.
void ExpectSameView(CartridgeImageData* a, CartridgeImageData* b) {
    for (int j = 0; j < 32; ++j) {
        EXPECT_EQ(memcmp(a->pages[j], b->pages[j], kPage), 0) << "page " << j;
    }
}

TEST(CprTool, BuildsAPlainImageFromPageFilesAndDescribesIt) {
    TempDir dir;
    WriteFile(dir.File("p0.bin"), PageData(0));
    WriteFile(dir.File("p1.bin"), PageData(1, 100));
    WriteFile(dir.File("p2.bin"), {});
    ToolRun build = Tool(dir, {"build", dir.File("out.cpr"), dir.File("p0.bin"), dir.File("p1.bin"),
                               dir.File("p2.bin")});
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.out, "");

    Loaded loaded = LoadPath(dir.File("out.cpr"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->bankTable, nullptr);
    EXPECT_EQ(memcmp(loaded.image->pages[0], PageData(0).data(), kPage), 0);
    Bytes padded = PageData(1, 100);
    padded.resize(kPage, 0);
    EXPECT_EQ(memcmp(loaded.image->pages[1], padded.data(), kPage), 0);
    EXPECT_EQ(memcmp(loaded.image->pages[2], Bytes(kPage, 0).data(), kPage), 0);
    EXPECT_EQ(ReadFile(dir.File("out.cpr")).size(), 12 + 3 * (8 + kPage));

    ToolRun info = Tool(dir, {"info", dir.File("out.cpr")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    std::string expectedStart = dir.File("out.cpr") +
                                ": plain image (CPR, form \"AMS!\")\n"
                                "banks: 1\n"
                                "page chunks: 3\n"
                                "mirror period: 4 pages\n"
                                "bank 0:\n"
                                "  page 0: held in the file\n"
                                "  page 1: held in the file\n"
                                "  page 2: held in the file\n"
                                "  page 3: empty\n"
                                "  page 4: mirror of page 0\n";
    EXPECT_EQ(info.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(Contains(info.out, "  page 31: empty\n"));
    EXPECT_TRUE(Contains(info.out, "  page 30: mirror of page 2\n"));
    EXPECT_EQ(Lines(info.out).size(), 5u + 32u);
}

TEST(CprTool, BuildsAnExtendedImageOfTwoBanks) {
    TempDir dir;
    std::vector<std::string> args{"build", dir.File("two.XPR")};
    for (int page = 0; page < 34; ++page) {
        std::string name = dir.File("page" + std::to_string(page));
        WriteFile(name, PageData(page));
        args.push_back(name);
    }
    ToolRun build = Tool(dir, args);
    ASSERT_EQ(build.status, 0) << build.err;
    Loaded loaded = LoadPath(dir.File("two.XPR"));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->bankCount, 2);
    for (int page = 0; page < 34; ++page)
        EXPECT_EQ(TagOf(loaded.image->bankTable[page]), uint32_t(page));

    ToolRun info = Tool(dir, {"info", dir.File("two.XPR")});
    ASSERT_EQ(info.status, 0);
    EXPECT_TRUE(Contains(info.out,
                         "extended image (XPR, form \"CXME\")\nbanks: 2\npage chunks: 34\n"
                         "mirror period: 32 pages\n"));
    EXPECT_TRUE(Contains(info.out,
                         "bank 1:\n  page 32: held in the file\n  page 33: held in the file\n"
                         "  page 34: empty\n"));
}

TEST(CprTool, BuildRefusesWhatDoesNotFit) {
    TempDir dir;
    WriteFile(dir.File("big.bin"), Bytes(kPage + 1, 1));
    WriteFile(dir.File("page.bin"), PageData(0));
    std::vector<std::string> tooMany{"build", dir.File("many.cpr")};
    for (int i = 0; i < 33; ++i) tooMany.push_back(dir.File("page.bin"));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"page_file_too_big",
         {"build", dir.File("o.xpr"), dir.File("big.bin")},
         1,
         "big.bin: larger than a 16384-byte page"},
        {"too_many_pages_for_plain", tooMany, 1,
         "33 page files, but a plain image holds at most 32 pages"},
        {"missing_page_file",
         {"build", dir.File("o.xpr"), dir.File("absent.bin")},
         1,
         "cannot open " + dir.File("absent.bin") + ": No such file or directory"},
        {"missing_output_folder",
         {"build", dir.File("none/o.cpr"), dir.File("page.bin")},
         1,
         "cprtool: cannot write " + dir.File("none/o.cpr") + ": No such file or directory\n"},
        {"unknown_extension", {"build", dir.File("o.rom"), dir.File("page.bin")}, 2, "usage: "},
        {"no_page_files", {"build", dir.File("o.cpr")}, 2, "usage: "},
        {"unknown_command", {"make", dir.File("o.cpr")}, 2, "usage: "},
        {"no_command", {}, 2, "usage: "},
        {"info_without_file", {"info"}, 2, "usage: "},
        {"convert_one_argument", {"convert", dir.File("page.bin")}, 2, "usage: "},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    std::vector<std::string> left = FolderEntries(dir.Path());
    EXPECT_EQ(left.size(), 2u) << "an output or temporary file was left behind";
}

TEST(CprTool, InfoSaysWhyAFileIsRefused) {
    Bytes page0 = PageData(0);
    Bytes cutHeader = Riff("AMS!", {Cb(0, page0), Cb(1, {})});
    cutHeader.resize(cutHeader.size() - 3);
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not_riff", Riff("AMS!", {Cb(0, page0)}, std::nullopt), ""},
        {"short",
         {'R', 'I', 'F', 'F', 4, 0},
         "not a RIFF file (shorter than the 12-byte RIFF header)"},
        {"unknown_form", Riff("ams!", {Cb(0, page0)}),
         "unknown form type \"ams!\" (a plain image has \"AMS!\", an extended one \"CXME\")"},
        {"sizes_disagree", Riff("AMS!", {Cb(0, page0)}, 4 + 16392 - 1),
         "chunk sizes don't add up to the RIFF size: the chunks take 16396 bytes, the RIFF size is "
         "16395"},
        {"ends_inside_header", cutHeader,
         "file ends inside a chunk header at offset 16404 (the RIFF size promises 16412 bytes)"},
        {"no_page_0", Riff("CXME", {Cx(1, page0)}),
         "no page 0 (a cartridge starts from its page 0)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Bytes file = c.file;
        std::string reason = c.reason;
        if (std::string(c.name) == "not_riff") {
            memcpy(file.data(), "RIFX", 4);
            reason = "not a RIFF file (it starts with \"RIFX\")";
        }
        WriteFile(dir.File(c.name), file);
        ToolRun run = Tool(dir, {"info", dir.File(c.name)});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "cprtool: " + dir.File(c.name) + ": " + reason + "\n") << c.name;
    }
    TempDir dir;
    ToolRun missing = Tool(dir, {"info", dir.File("absent.cpr")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "cprtool: " + dir.File("absent.cpr") + ": cannot open: No such file or directory\n");
}

TEST(CprTool, InfoShowsPagesHiddenByNbbk) {
    TempDir dir;
    std::vector<Chunk> chunks{Nbbk(4)};
    for (int page = 0; page < 8; ++page) chunks.push_back(Cx(page, PageData(page)));
    WriteFile(dir.File("n.xpr"), Riff("CXME", chunks));
    ToolRun info = Tool(dir, {"info", dir.File("n.xpr")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(
        Contains(info.out, "page chunks: 8\nmirror period: 4 pages (from the NBBK chunk)\n"));
    EXPECT_TRUE(Contains(info.out,
                         "  page 3: held in the file\n"
                         "  page 4: mirror of page 0 (its own chunk in the file is hidden)\n"));
    EXPECT_TRUE(Contains(info.out, "  page 8: mirror of page 0\n"));
}

TEST(CprTool, InfoOnFilesOfOtherTools) {
    TempDir dir;
    std::string plain = UnpackFixture("sjasmplus-32-pages.cpr", dir.Path());
    std::string extended = UnpackFixture("rasm-extended-34-pages.xpr", dir.Path());
    std::string odd = UnpackFixture("rasm-odd-chunk.cpr", dir.Path());
    if (plain.empty() || extended.empty() || odd.empty()) {
        GTEST_SKIP() << "fixtures not found in " DUOSLOT_FIXTURES;
    }
    ToolRun run = Tool(dir, {"info", plain});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "page chunks: 32\nmirror period: 32 pages\n"));
    EXPECT_TRUE(Contains(run.out, "  page 31: held in the file\n"));

    run = Tool(dir, {"info", extended});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(
        run.out, "banks: 2\npage chunks: 34\nmirror period: 32 pages (from the NBBK chunk)\n"));
    EXPECT_TRUE(Contains(run.out, "  page 33: held in the file\n  page 34: empty\n"));

    run = Tool(dir, {"info", odd});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "page chunks: 1\nmirror period: 1 pages\n"));
    EXPECT_TRUE(Contains(run.out, "  page 1: mirror of page 0\n"));
}

TEST(CprTool, ConvertsBothWaysKeepingWhatTheCartridgeShows) {
    struct Case {
        const char* name;
        std::string form;
        std::vector<Chunk> chunks;
        const char* outName;
    };
    const std::vector<Case> cases = {
        {"plain_with_holes",
         "AMS!",
         {Cb(5, PageData(5)), Cb(0, PageData(0)), Cb(0, PageData(9))},
         "out.xpr"},
        {"plain_full", "AMS!",
         [] {
             std::vector<Chunk> chunks;
             for (int page = 0; page < 32; ++page) chunks.push_back(Cb(page, PageData(page)));
             return chunks;
         }(),
         "out.xpr"},
        {"extended_with_holes", "CXME", {Cx(0, PageData(0)), Cx(6, PageData(6))}, "out.cpr"},
        {"extended_nbbk",
         "CXME",
         {Nbbk(3), Cx(0, PageData(0)), Cx(1, PageData(1)), Cx(2, PageData(2)), Cx(3, PageData(3))},
         "out.cpr"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.File("in"), Riff(c.form, c.chunks));
        ToolRun run = Tool(dir, {"convert", dir.File("in"), dir.File(c.outName)});
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        Loaded before = LoadPath(dir.File("in"));
        Loaded after = LoadPath(dir.File(c.outName));
        ASSERT_TRUE(before.image && after.image) << c.name;
        EXPECT_EQ(after.image->bankTable != nullptr, c.form == "AMS!") << c.name;
        ExpectSameView(before.image.get(), after.image.get());
    }
}

TEST(CprTool, ConvertRefusesAnExtendedImageThatDoesNotFit) {
    TempDir dir;
    WriteFile(dir.File("big.xpr"), Riff("CXME", {Cx(0, PageData(0)), Cx(40, PageData(40))}));
    ToolRun run = Tool(dir, {"convert", dir.File("big.xpr"), dir.File("small.cpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cprtool: " + dir.File("big.xpr") +
                           ": doesn't fit a plain image: it has 2 banks (pages up to 40), a plain "
                           "image holds pages 0 to 31\n");
    run = Tool(dir, {"convert", dir.File("big.xpr"), dir.File("again.xpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cprtool: " + dir.File("big.xpr") + ": already an extended image\n");
    run = Tool(dir, {"convert", dir.File("absent.cpr"), dir.File("x.xpr")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cannot open: No such file or directory"));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"big.xpr"});
}

}  // namespace

// The temporary file is created afresh: a link planted at its name (the
// name is predictable from the pid) is not written through.
TEST(CprTool, BuildDoesNotWriteThroughALinkAtItsTemporaryName) {
    TempDir dir;
    WriteFile(dir.File("p0.bin"), PageData(0));
    Bytes victim = PageData(7, 100);
    WriteFile(dir.File("victim"), victim);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(99);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(CPRTOOL_PATH, CPRTOOL_PATH, "build", dir.File("out.cpr").c_str(),
              dir.File("p0.bin").c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    close(go[0]);
    std::string temporary = dir.File(files::TemporaryName("out.cpr", child));
    ASSERT_EQ(symlink(dir.File("victim").c_str(), temporary.c_str()), 0);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir.File("victim")), victim);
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
    std::string out = dir.File(std::string(255 - 4, 'o') + ".xpr");
    ToolRun run = Tool(dir, {"build", out, dir.File("p0.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    Loaded built = LoadPath(out);
    ASSERT_TRUE(built.image);
    EXPECT_EQ(TagOf(built.image->pages[0]), 0u);
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);
}

// A FIFO named as the image: info says so at once instead of waiting for a
// writer. The tool runs under an alarm, so a wait fails the test.
TEST(CprTool, InfoRefusesAFifoWithoutWaiting) {
    TempDir dir;
    std::string fifo = dir.File("cart.xpr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        close(errPipe[0]);
        dup2(errPipe[1], 2);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        execl(CPRTOOL_PATH, CPRTOOL_PATH, "info", fifo.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    close(errPipe[1]);
    std::string err;
    char buffer[256];
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the tool waited on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "cprtool: " + fifo + ": cannot open: not a regular file\n");
}
