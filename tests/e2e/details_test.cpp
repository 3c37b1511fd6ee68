// What a daily tool gets right around a run: the WAV on standard output,
// the plain WAV header, the module named by a path, and a demo copy that
// came from another build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "tests/e2e/Support.h"

namespace e2e {
namespace {

// Joins the bytes by hand, so the result doesn't depend on the machine's byte order or on
// alignment: 10 00 00 00 (hex) gives 16. Each byte is widened first, as a byte of 0x80 or more
// shifted by 24 would not fit an int. Nothing checks the range: at + 3 must lie inside bytes.
uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The caller must keep at + count within bytes; the iterators are not checked.
std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return std::string(bytes.begin() + at, bytes.begin() + at + count);
}

// The run that writes a file is the reference, and each piped run must match it byte for byte,
// header included. The header checks further down on the file therefore hold for the piped output
// too.
TEST(WavOutput, StandardOutputGetsTheSameSamplesAndTheConsoleGoesToStandardError) {
    TempFolder folder;
    const std::vector<std::string> demo = {"--demo", "--settings", folder.File("settings"),
                                           "--seconds", "0.5"};
    // Takes its list by value and puts the shared options in front, so the runs differ only in
    // where the audio and the console go.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), demo.begin(), demo.end());
        return more;
    };
    HostRun file = RunHost(folder, with({"--wav", folder.File("demo.wav")}));
    ASSERT_EQ(file.status, 0) << file.err;
    std::vector<uint8_t> written = ReadBytes(folder.File("demo.wav"));
    machine::WavData expected = ReadAudio(folder.File("demo.wav"));
    // Half a second at 44100 Hz in stereo is about 44100 samples. The lower bound keeps the
    // comparisons below from passing on an empty or cut-off recording.
    ASSERT_GT(expected.samples.size(), 40000u);

    for (const char* name : {"-", "/dev/stdout"}) {
        HostRun piped = RunHost(folder, with({"--wav", name}));
        ASSERT_EQ(piped.status, 0) << name << "\n" << piped.err;
        EXPECT_NE(piped.err.find("Duoslot demo cartridge\n"), std::string::npos)
            << name << ": the console text on standard error\n"
            << piped.err;
        EXPECT_NE(piped.err.find("written to standard output"), std::string::npos) << piped.err;
        std::vector<uint8_t> out(piped.out.begin(), piped.out.end());
        // Compared as a bool, so a failure prints the two sizes and not the whole contents.
        EXPECT_TRUE(out == written)
            << name << ": " << out.size() << " bytes, not the file's " << written.size();
    }

    // A plain WAV: "fmt " of 16 bytes with format tag 1, then "data".
    EXPECT_EQ(Text(written, 0, 4), "RIFF");
    // A RIFF size leaves out the 8 bytes of the tag and of the size field itself.
    EXPECT_EQ(Little32(written, 4), written.size() - 8);
    EXPECT_EQ(Text(written, 8, 8), "WAVEfmt ");
    EXPECT_EQ(Little32(written, 16), 16u);
    EXPECT_EQ(written[20] | written[21] << 8, 1) << "format tag";
    // 12 bytes of RIFF header, 8 of chunk header and the 16 of "fmt " put the next chunk at 36, so
    // nothing stands between the two.
    EXPECT_EQ(Text(written, 36, 4), "data");

    // Both on standard output would mix text into the audio.
    HostRun both = RunHost(folder, with({"--wav", "-", "--console", "/dev/stdout"}));
    EXPECT_EQ(both.status, 2) << both.err;
    EXPECT_NE(both.err.find("--wav and --console both name the standard output"), std::string::npos)
        << both.err;
}

// At 176400 bytes a second, 24000 s make 4233600000 bytes, below the 4294967296 of 4 GiB, and
// 25000 s make 4410000000, above it. The limit alone decides the layout, as both runs end early
// with little audio.
TEST(WavOutput, IsRf64OnlyWhereTheTimeLimitLetsItPass4GiB) {
    struct Case {
        const char* seconds;
        bool plain;
    };
    // 44100 frames of 4 bytes a second: 24347 s fill 4 GiB.
    const Case cases[] = {{"24000", true}, {"25000", false}};
    for (const Case& c : cases) {
        TempFolder folder;
        std::string cartridge = folder.File("hello.xpr");
        WriteExtended(cartridge, {Program("hello")});
        HostRun run =
            RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                             "--seconds", c.seconds, "--wav", folder.File("hello.wav")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> written = ReadBytes(folder.File("hello.wav"));
        // The program ends at once: RF64 comes back to a RIFF file with the
        // room it kept for its 64-bit sizes.
        EXPECT_EQ(Text(written, 12, 4), c.plain ? "fmt " : "JUNK") << c.seconds;
        ReadAudio(folder.File("hello.wav"));  // and it reads
    }
}

TEST(ModuleOption, ABareNameIsAFileInTheCurrentFolder) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.xpr");
    WriteExtended(cartridge, {Program("hello")});
    std::filesystem::create_directories(folder.File("here"));
    std::filesystem::create_directories(folder.File("lib"));
    // The two copies have different names, so a load by the bare name Other.cardbay could succeed
    // only through the library path.
    std::filesystem::copy_file(DUOSLOT_MODULE_FILE, folder.File("here/Duoslot.cardbay"));
    std::filesystem::copy_file(DUOSLOT_MODULE_FILE, folder.File("lib/Other.cardbay"));
    // Opening a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(folder.File("here/fifo.cardbay").c_str(), 0600), 0);
    struct Case {
        std::string module;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"Duoslot.cardbay", 0, "the program ended"},
        // Not looked for along the library path.
        {"Other.cardbay", 2, "cannot load the module ./Other.cardbay: "},
        {"fifo.cardbay", 2,
         "cannot load the module ./fifo.cardbay: ./fifo.cardbay: not a regular file"},
    };
    for (const Case& c : cases) {
        Launch launch;
        launch.args = {"--cartridge",           cartridge,  "--settings",
                       folder.File("settings"), "--module", c.module};
        launch.env = {"LD_LIBRARY_PATH=" + folder.File("lib")};
        launch.folder = folder.File("here");
        launch.timeoutSeconds = 30;
        HostRun run = RunHost(folder, launch);
        EXPECT_EQ(run.status, c.status) << c.module << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.module << "\n" << run.err;
    }
}

// The runs share one folder, so each finds the copy and the stamp as the one before left them;
// their order matters.
TEST(DemoCopy, ACopyFromAnotherBuildIsNamedWithHowToReset) {
    TempFolder folder;
    const std::string copy = folder.File("data/duoslot/demo.xpr");
    const std::string build = folder.File("data/duoslot/demo.build");
    auto run = [&](const char* seconds) {
        HostRun r = RunHost(
            folder, {"--demo", "--settings", folder.File("settings"), "--seconds", seconds});
        // Not an ASSERT, which returns void and can't be used in a lambda that returns a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    const std::string note = "duoslot-host: the demo cartridge " + copy +
                             " was copied from another build of the demo than this program's, "
                             "and runs as it is; to start again from this program's demo, "
                             "remove it: rm " +
                             copy + "\n";
    // A limit of 0 seconds sets up the copy and its stamp but leaves the demo no time to write to
    // its flash.
    EXPECT_EQ(run("0").find("another build"), std::string::npos);
    std::string stamp = ReadText(build);
    EXPECT_EQ(run("1").find("another build"), std::string::npos) << "its own flash writes";

    std::FILE* other = std::fopen(build.c_str(), "w");
    ASSERT_NE(other, nullptr);
    std::fputs("0123456789abcdef\n", other);
    std::fclose(other);
    // The full note is looked for here, path and rm command included, while the checks for silence
    // look only for "another build".
    EXPECT_NE(run("0").find(note), std::string::npos);

    // A copy without its stamp: as built, it takes the stamp; run, it is
    // named, as it may have come from any build.
    std::filesystem::remove(build);
    // The one-second run has changed the copy's flash, so it no longer matches the demo as built.
    EXPECT_NE(run("0").find(note), std::string::npos);
    std::filesystem::remove(copy);
    // Makes a fresh, unchanged copy, so that only the stamp is missing in the last run.
    run("0");
    std::filesystem::remove(build);
    EXPECT_EQ(run("0").find("another build"), std::string::npos);
    EXPECT_EQ(ReadText(build), stamp);
}

}  // namespace
}  // namespace e2e
