// duoslot-host running real Z80 programs through the loaded module, checked
// from what a user gets: the RAM dump, the saved cartridge, the console
// text, the audio, the exit status and the alerts on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/e2e/Support.h"

namespace e2e {
namespace {

constexpr uint16_t kResults = 0x9000;

struct Expected {
    const char* what;
    uint8_t value;
};

// Runs program on a cartridge and returns the RAM dump.
std::vector<uint8_t> RunForDump(const TempFolder& folder, const std::string& cartridge,
                                HostRun* run = nullptr) {
    HostRun local =
        RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                         "--dump-ram", folder.File("ram"), "--console", folder.File("console")});
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.err.find("the program ended"), std::string::npos) << local.err;
    if (run != nullptr) *run = local;
    std::vector<uint8_t> ram = ReadBytes(folder.File("ram"));
    EXPECT_EQ(ram.size(), 0x10000u);
    ram.resize(0x10000);
    return ram;
}

void ExpectResults(const std::vector<uint8_t>& ram, const std::vector<Expected>& table) {
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(int(ram[kResults + i]), int(table[i].value))
            << "result " << i << ": " << table[i].what;
}

std::vector<Page> SignedPages(const std::string& program, size_t count) {
    std::vector<Page> pages = {Program(program)};
    for (size_t p = 1; p < count; ++p) pages.push_back(SignedPage(uint8_t(p)));
    return pages;
}

TEST(EndToEnd, MemoryMapFollowsEveryLatchClass) {
    TempFolder folder;
    std::string cartridge = folder.File("mapping.cpr");
    WritePlain(cartridge, SignedPages("mapping", 32));
    std::vector<uint8_t> ram = RunForDump(folder, cartridge);
    ExpectResults(ram, {
                           {"Gate Array &A0: lower page 0", 0},
                           {"&A1: lower page 1", 1},
                           {"&A2: lower page 2", 2},
                           {"&A3: lower page 3", 3},
                           {"&A4: lower page 4", 4},
                           {"&A5: lower page 5", 5},
                           {"&A6: lower page 6", 6},
                           {"&A7: lower page 7", 7},
                           {"&BD: only bits 0-2, page 5", 5},
                           {"&C2 (class 110) stores nothing", 5},
                           {"&42 (class 010) stores nothing", 5},
                           {"&84: lower ROM off, host RAM", 0xEE},
                           {"&80: lower ROM on, page 5", 5},
                           {"&88: upper ROM off, host RAM", 0xDD},
                           {"&8C: both off, host RAM below", 0xEE},
                           {"&80: upper ROM on, page 1", 1},
                           {"port &5F00 &A2: lower page 2", 2},
                           {"port &5F00 &A2: upper page 2 too", 2},
                           {"port &5F00 &43: ROM select only, upper page 1", 1},
                           {"port &5F00 &43: lower still page 2", 2},
                           {"ROM select &00: page 1", 1},
                           {"&06: page 1", 1},
                           {"&07: page 3", 3},
                           {"&08: page 1", 1},
                           {"&7F: page 1", 1},
                           {"&80: page 0", 0},
                           {"&85: page 5", 5},
                           {"&9F: page 31", 31},
                           {"&BF: page 31", 31},
                           {"&C3: page 3", 3},
                           {"&DF: page 31", 31},
                           {"port &0000 &84: page 4", 4},
                           {"RAM bank 5 took the write", 0x55},
                           {"upper ROM off: the host RAM's own byte", 0x77},
                           {"upper ROM on: bank 5 again", 0x55},
                           {"bank 6 untouched", 0},
                           {"lower page 0", 0},
                       });
    EXPECT_EQ(ram[0xC123], 0x77) << "the RAM bank's write reached the host RAM";
}

TEST(EndToEnd, AllThirtyTwoRamBanksHoldTheirOwnBytes) {
    TempFolder folder;
    std::string cartridge = folder.File("rambanks.cpr");
    WritePlain(cartridge, SignedPages("rambanks", 2));
    std::vector<uint8_t> ram = RunForDump(folder, cartridge);
    for (int bank = 0; bank < 32; ++bank) {
        const uint8_t* r = &ram[kResults + 3 * bank];
        EXPECT_EQ(int(r[0]), bank) << "bank " << bank << " at &C000";
        EXPECT_EQ(int(r[1]), bank ^ 0x5A) << "bank " << bank << " at &E000";
        EXPECT_EQ(int(r[2]), uint8_t(~bank)) << "bank " << bank << " at &FFFF";
    }
    EXPECT_EQ(ram[kResults + 96], 0x99) << "the host's own byte behind the RAM";
    EXPECT_EQ(ram[0xFFFF], 0) << "a RAM bank write reached the host RAM";
}

TEST(EndToEnd, BankSwitchingThroughARamStub) {
    TempFolder folder;
    std::string cartridge = folder.File("banks.xpr");
    WriteExtended(cartridge, SignedPages("bankswitch", 4 * 32));
    std::vector<uint8_t> ram = RunForDump(folder, cartridge);
    ExpectResults(ram, {
                           {"bank 1: lower page 0", 32},
                           {"bank 1: upper page 1", 33},
                           {"bank 2: lower", 64},
                           {"bank 2: upper", 65},
                           {"bank 3: lower", 96},
                           {"bank 3: upper", 97},
                           {"bank 3 again: lower", 96},
                           {"bank 3 again: upper", 97},
                           {"bank 4 does not exist: lower stays", 96},
                           {"bank 4 does not exist: upper stays", 97},
                           {"bank 0: lower", 0},
                           {"bank 0: upper", 1},
                           {"bank 2: lower", 64},
                           {"bank 2: upper", 65},
                           {"ROM select &85: page 5 of bank 2", 69},
                           {"page 0 in the upper area switched to bank 1", 32},
                           {"page 1's byte at &3FFC", 0},
                           {"page 1 of bank 1: no switch", 33},
                           {"page 0 of bank 1 still", 32},
                           {"bank 0 again", 0},
                       });
}

// The page bytes the flash program touches, before its first run.
std::vector<Page> FlashPages() {
    std::vector<Page> pages = SignedPages("flash", 64);
    pages[2][0x0100] = 0x00;
    for (size_t i = 0x2000; i < 0x3000; ++i) pages[3][i] = 0xFF;
    pages[3][0x1FFF] = 0x11;
    pages[3][0x3000] = 0x22;
    pages[4][0x0200] = 0xF0;
    pages[5][0x0000] = 0x00;
    pages[34][0x0100] = 0x00;
    return pages;
}

TEST(EndToEnd, FlashProgramAndEraseAreSavedAndReloaded) {
    TempFolder folder;
    std::string cartridge = folder.File("flash.xpr");
    std::vector<Page> original = FlashPages();
    WriteExtended(cartridge, original);

    const std::vector<Expected> after = {
        {"page 2 &0100 programmed", 0x5A},
        {"page 3 &2000 erased", 0x00},
        {"page 3 &2FFF erased", 0x00},
        {"page 3 &1FFF, below the sector", 0x11},
        {"page 3 &3000, above the sector", 0x22},
        {"page 4 &0200: &F0 OR &0F", 0xFF},
        {"page 5: a broken sequence programs nothing", 0x00},
        {"bank 1 page 2 &0100, set up in bank 0", 0xC3},
    };
    std::vector<Expected> first = {
        {"page 2 &0100", 0x00}, {"page 3 &2000", 0xFF},        {"page 3 &2FFF", 0xFF},
        {"page 3 &1FFF", 0x11}, {"page 3 &3000", 0x22},        {"page 4 &0200", 0xF0},
        {"page 5 &0000", 0x00}, {"bank 1 page 2 &0100", 0x00},
    };
    first.insert(first.end(), after.begin(), after.end());
    // The first run is ended with the eject button, the second by the end
    // of the host: both save.
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--dump-ram", folder.File("ram"), "--eject"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectResults(ReadBytes(folder.File("ram")), first);

    std::map<uint32_t, Page> saved = ReadExtended(cartridge);
    ASSERT_EQ(saved.size(), 64u);
    EXPECT_EQ(ReadBytes(cartridge).size(), 2u * 0x80100 + 12);
    for (uint32_t p = 0; p < 64; ++p) {
        Page expected = original[p];
        if (p == 2) expected[0x0100] = 0x5A;
        if (p == 3) std::fill(expected.begin() + 0x2000, expected.begin() + 0x3000, 0);
        if (p == 4) expected[0x0200] = 0xFF;
        if (p == 34) expected[0x0100] = 0xC3;
        EXPECT_TRUE(saved[p] == expected) << "page " << p << " as saved";
    }

    // Reloaded: what the first run wrote is what the second finds.
    std::vector<Expected> second = after;
    for (auto& e : second) e.what = "before, from the saved file";
    second.insert(second.end(), after.begin(), after.end());
    run =
        RunHost(folder, {"--settings", folder.File("settings"), "--dump-ram", folder.File("ram")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cartridge: " + cartridge), std::string::npos) << run.err;
    ExpectResults(ReadBytes(folder.File("ram")), second);
}

TEST(EndToEnd, ToneFrequencyFollowsThePeriod) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--wav", folder.File("tone.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    machine::WavData wav = ReadAudio(folder.File("tone.wav"));
    ASSERT_EQ(wav.rate, 44100u);
    ASSERT_EQ(wav.channels, 2);
    struct Segment {
        double from;
        int period;
    };
    for (Segment s : {Segment{0, 284}, Segment{1, 71}, Segment{2, 1000}}) {
        double expected = 4e6 / (32.0 * s.period);
        double measured = MeasuredFrequency(wav, s.from + 0.1, s.from + 0.9);
        EXPECT_NEAR(measured, expected, expected * 0.005) << "period " << s.period;
    }
    for (size_t i = 0; i + 1 < wav.samples.size(); i += 2)
        ASSERT_EQ(wav.samples[i], wav.samples[i + 1]) << "frame " << i / 2;
}

TEST(EndToEnd, EnvelopeCycleFollowsThePeriod) {
    TempFolder folder;
    std::string cartridge = folder.File("envelope.cpr");
    WritePlain(cartridge, {Program("envelope")});
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--wav", folder.File("env.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    machine::WavData wav = ReadAudio(folder.File("env.wav"));
    struct Segment {
        double from;
        int period;
        int cycles;  // envelope cycles in one period of the waveform
        const char* shape;
    };
    for (Segment s :
         {Segment{0, 200, 1, "8, falling sawtooth"}, Segment{1, 50, 1, "12, rising sawtooth"},
          Segment{2, 100, 2, "14, triangle: up, then down"}}) {
        double expected = 4e6 / (512.0 * s.period * s.cycles);
        double measured = MeasuredFrequency(wav, s.from + 0.1, s.from + 0.9);
        EXPECT_NEAR(measured, expected, expected * 0.005) << "shape " << s.shape;
    }
}

TEST(EndToEnd, AudioLengthFollowsTheTimeLimitAndTheRate) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    HostRun run =
        RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                         "--seconds", "0.5", "--rate", "22050", "--wav", folder.File("half.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("the program ended"), std::string::npos) << run.err;
    machine::WavData wav = ReadAudio(folder.File("half.wav"));
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_NEAR(double(wav.samples.size() / 2), 0.5 * 22050, 2);
    double measured = MeasuredFrequency(wav, 0.1, 0.45);
    EXPECT_NEAR(measured, 4e6 / (32.0 * 284), 4e6 / (32.0 * 284) * 0.005);
}

TEST(EndToEnd, FailedLoadExitsWithOneAndPrintsTheAlert) {
    TempFolder folder;
    std::string garbage = folder.File("garbage.xpr");
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("RIFX this is no cartridge", f);
    std::fclose(f);
    for (const std::string& path : {folder.File("missing.xpr"), garbage}) {
        HostRun run = RunHost(folder, {"--cartridge", path, "--settings", folder.File("s"),
                                       "--trace", folder.File("trace")});
        EXPECT_EQ(run.status, 1) << run.err;
        // As the box shows it: centred, so no escape code, and two lines.
        EXPECT_NE(run.err.find("duoslot-host: alert: Duoslot: Impossible to load cartridge\n  \"" +
                               path + "\"."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\nduoslot-host: cprtool info " + path + " tells why"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("cartridge: none"), std::string::npos) << run.err;
        EXPECT_NE(ReadText(folder.File("trace")).find("File: " + path), std::string::npos);
    }
}

TEST(EndToEnd, SavedCartridgeIsInsertedAgainAtTheNextStart) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::string settings = folder.File("settings");
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", settings});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\n");

    run = RunHost(folder, {"--settings", settings, "--dump-ram", folder.File("ram"), "--console",
                           folder.File("console")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("cartridge: " + cartridge), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(folder.File("console")), "hello from the cartridge\n");
    EXPECT_EQ(ReadBytes(folder.File("ram"))[kResults], 0x48);
}

TEST(EndToEnd, ARelativeCartridgePathIsSavedAsAFullPath) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::string settings = folder.File("settings");
    // The host starts in the test's working folder, so this names the same file.
    std::string relative =
        std::filesystem::relative(cartridge, std::filesystem::current_path()).string();
    ASSERT_NE(relative.front(), '/');
    HostRun run = RunHost(folder, {"--cartridge", relative, "--settings", settings});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\n");
}

TEST(EndToEnd, DemoCountsItsBootsInFlash) {
    TempFolder folder;
    for (int boot = 1; boot <= 2; ++boot) {
        HostRun run = RunHost(
            folder, {"--console", folder.File("console"), "--wav", folder.File("demo.wav")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cartridge: " + folder.File("data") + "/duoslot/demo.xpr"),
                  std::string::npos)
            << run.err;
        std::string console = ReadText(folder.File("console"));
        EXPECT_NE(console.find("Boot count: " + std::to_string(boot) + " (kept in flash)"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("Music data fetched from bank 1"), std::string::npos) << console;
        EXPECT_NE(console.find("Expansion RAM: 32 banks of 16 KB OK"), std::string::npos)
            << console;
        EXPECT_NE(console.find("The end."), std::string::npos) << console;
    }
    machine::WavData wav = ReadAudio(folder.File("demo.wav"));
    int loudest = 0;
    for (int16_t s : wav.samples) loudest = std::max<int>(loudest, s);
    EXPECT_GT(loudest, 1000) << "the demo played nothing";
}

TEST(EndToEnd, BadArgumentsAndAMissingModuleExitWithTwo) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--rate", "0"}, "--rate 0 is out of range (1000 to 192000)"},
        {{"--rate", "44100.5"}, "--rate 44100.5 is not a whole number (1000 to 192000)"},
        {{"--seconds", "soon"}, "--seconds soon is not a number (0 to 1000000)"},
        {{"--seconds", "-1"}, "--seconds -1 is out of range (0 to 1000000)"},
        {{"--no-such-option"}, "unknown option --no-such-option"},
        {{"--eject=yes"}, "--eject takes no value"},
        {{"stray"}, "unexpected argument stray"},
        {{"--cartridge", "x.cpr", "--wav"}, "--wav needs a value (FILE)"},
        {{"--demo", "--cartridge", "x.cpr"}, "--demo and --cartridge exclude each other"},
        {{"--cartridge", "x.cpr", "--demo"}, "--demo and --cartridge exclude each other"},
        {{"--module", folder.File("nothing.cardbay")}, "cannot load the module"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = {"--settings", folder.File("s")};
        all.insert(all.end(), c.args.begin(), c.args.end());
        HostRun run = RunHost(folder, all);
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_NE(run.err.find("duoslot-host: " + c.said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace e2e
