// The starter cartridge of docs/cartridges.md, taken the guide's way:
// assembled with pasmo by the build, made into an image with cprtool, run
// through duoslot-host; checked from its console text, its tone and what it
// wrote to flash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/e2e/Support.h"
#include "tests/support/Run.h"

namespace e2e {
namespace {

support::ProgramRun Cprtool(const std::vector<std::string>& args) {
    return support::RunProgram(CPRTOOL_PATH, args);
}

// Runs the cartridge once; its console text.
std::string RunStarter(const TempFolder& folder, const std::string& cartridge,
                       const std::string& wav = "") {
    std::vector<std::string> args = {"--cartridge",           cartridge,   "--settings",
                                     folder.File("settings"), "--console", folder.File("console")};
    if (!wav.empty()) args.insert(args.end(), {"--wav", wav});
    HostRun run = RunHost(folder, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the program ended"), std::string::npos) << run.err;
    return ReadText(folder.File("console"));
}

std::string Console(int run, bool erased = false) {
    return std::string(
               "Duoslot starter cartridge\n"
               "RAM bank 5 keeps its byte\n"
               "Tone: 440 Hz on channel A for half a second\n") +
           (erased ? "Run log full: sector erased\n" : "") + "Run " + std::to_string(run) +
           " (counted in flash)\nDone.\n";
}

TEST(StarterCartridge, RunsAsTheGuideSays) {
    TempFolder folder;
    std::vector<uint8_t> program = ReadBytes(DUOSLOT_STARTER_BIN);
    ASSERT_EQ(program.size(), 2 * kPageSize);
    std::string cartridge = folder.File("starter.xpr");
    support::ProgramRun built = Cprtool({"build", cartridge, "--from", DUOSLOT_STARTER_BIN});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    std::filesystem::copy_file(cartridge, folder.File("before.xpr"));

    EXPECT_EQ(RunStarter(folder, cartridge, folder.File("tone.wav")), Console(1));
    machine::WavData wav = ReadAudio(folder.File("tone.wav"));
    double expected = 4e6 / (32.0 * 284);
    EXPECT_NEAR(MeasuredFrequency(wav, 0.05, 0.45), expected, expected * 0.005);

    // The save wrote every page of the bank; the program byte went into page
    // 1, and pages 3, 5 ... 31, mirrors of page 1 until then, show it too.
    std::map<uint32_t, Page> saved = ReadExtended(cartridge);
    ASSERT_EQ(saved.size(), 32u);
    EXPECT_EQ(saved[0], Page(program.begin(), program.begin() + kPageSize));
    EXPECT_EQ(saved[1][0], 1);
    EXPECT_EQ(saved[1][1], 0);
    support::ProgramRun diff = Cprtool({"diff", folder.File("before.xpr"), cartridge});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.err, "");
    std::string expectedDiff;
    for (int page = 1; page < 32; page += 2)
        expectedDiff +=
            "page " + std::to_string(page) + ": 1 byte differs (&0000)\n  &0000: 00 -> 01\n";
    EXPECT_EQ(diff.out, expectedDiff);

    EXPECT_EQ(RunStarter(folder, cartridge), Console(2));
    saved = ReadExtended(cartridge);
    EXPECT_EQ(saved[1][1], 1);
    EXPECT_EQ(saved[3][1], 0) << "after the first save page 3 is a page of its own";
}

// A full run log is erased and started again: built from page files, as
// the guide's sparse form does it.
TEST(StarterCartridge, ErasesAFullRunLog) {
    TempFolder folder;
    std::vector<uint8_t> program = ReadBytes(DUOSLOT_STARTER_BIN);
    ASSERT_EQ(program.size(), 2 * kPageSize);
    program.resize(kPageSize);
    std::vector<uint8_t> log(0x1000, 0x01);
    log.resize(kPageSize, 0xEE);  // the rest of page 1, outside the log's sector
    for (auto& [name, bytes] :
         {std::pair<std::string, const std::vector<uint8_t>&>{"page0.bin", program},
          {"page1.bin", log}}) {
        std::FILE* f = std::fopen(folder.File(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    std::string cartridge = folder.File("full.xpr");
    support::ProgramRun built = Cprtool(
        {"build", cartridge, "0=" + folder.File("page0.bin"), "1=" + folder.File("page1.bin")});
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    EXPECT_EQ(RunStarter(folder, cartridge), Console(1, true));
    Page page1 = ReadExtended(cartridge)[1];
    ASSERT_EQ(page1.size(), kPageSize);
    EXPECT_EQ(page1[0], 1);
    for (size_t i = 1; i < 0x1000; ++i) ASSERT_EQ(page1[i], 0) << "log byte " << i;
    EXPECT_EQ(page1[0x1000], 0xEE) << "the erase reached past its sector";
}

}  // namespace
}  // namespace e2e
