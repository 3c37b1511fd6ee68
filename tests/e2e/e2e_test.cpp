// duoslot-host running real Z80 programs through the loaded module, checked
// from what a user gets: the RAM dump, the saved cartridge, the console
// text, the audio, the exit status and the alerts on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/e2e/Support.h"

namespace e2e {
namespace {

constexpr uint16_t kResults = 0x9000;
// Of the full scale of 16-bit samples.
constexpr double kTenthOfAPercent = 32768 * 0.001;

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
    // Band-limited and without its DC, the tone keeps its pitch: it crosses
    // zero once a period.
    EXPECT_NEAR(CrossingFrequency(wav, 0.2, 0.95, 0), 4e6 / (32.0 * 284),
                4e6 / (32.0 * 284) * 0.001);
    EXPECT_LT(std::fabs(MeanLevel(wav, 1.1, 1.9)), kTenthOfAPercent) << "DC left";
    for (size_t i = 0; i + 1 < wav.samples.size(); i += 2)
        ASSERT_EQ(wav.samples[i], wav.samples[i + 1]) << "frame " << i / 2;
}

// FNV-1a over the samples' bytes.
uint64_t Checksum(const std::vector<int16_t>& samples) {
    uint64_t h = 0xcbf29ce484222325u;
    for (int16_t s : samples) {
        for (int b = 0; b < 2; ++b) {
            h ^= uint8_t(uint16_t(s) >> (8 * b));
            h *= 0x100000001b3u;
        }
    }
    return h;
}

// Both audio outputs keep their samples bit for bit. Raw (--raw-audio): one
// sample of the module at each output sample's own T-state, nothing done to
// it; the checksums are of the samples the host wrote for these programs
// before its audio was band-limited. Band-limited: the checksums are of the
// samples the host wrote when it resampled both channels, through Debian's
// libsoxr 0.1.3 on x86-64 (another libsoxr may round otherwise); it now
// resamples the module's equal outputs once. The pluck program's, a tone
// and noise on the envelope through the mixer's gate, were taken when the
// module came to gate the envelope as the chip does.
TEST(EndToEnd, AudioKeepsItsSamplesBitForBit) {
    TempFolder folder;
    struct Case {
        const char* program;
        const char* rate;
        bool raw;
        size_t frames;
        uint64_t checksum;
    };
    for (Case c : {Case{"tone", "44100", true, 132301, 0x1c4225dff299e375u},
                   Case{"tone", "22050", true, 66150, 0x7d84cd464164e3c5u},
                   Case{"envelope", "44100", true, 132301, 0x99f0145915a84155u},
                   Case{"tone", "44100", false, 132301, 0xf36e4bc56336da25u},
                   Case{"tone", "48000", false, 144001, 0x3adcaf2a2dbd6d49u},
                   Case{"envelope", "44100", false, 132301, 0x62a76f4d60a039fdu},
                   Case{"pluck", "44100", true, 88201, 0x0aeb5e5d6f86f109u},
                   Case{"pluck", "44100", false, 88201, 0x8d0a223de270a1c9u},
                   Case{"purity", "22050", false, 66150, 0xe97460c359b079c5u}}) {
        SCOPED_TRACE(testing::Message() << c.program << " at " << c.rate << (c.raw ? ", raw" : ""));
        std::string cartridge = folder.File(std::string(c.program) + ".cpr");
        WritePlain(cartridge, {Program(c.program)});
        std::vector<std::string> args = {
            "--cartridge", cartridge, "--settings", folder.File("s"),
            "--rate",      c.rate,    "--wav",      folder.File("a.wav")};
        if (c.raw) args.push_back("--raw-audio");
        HostRun run = RunHost(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.raw ? "raw samples" : "band-limited"), std::string::npos)
            << run.err;
        machine::WavData wav = ReadAudio(folder.File("a.wav"));
        EXPECT_EQ(wav.rate, uint32_t(std::atoi(c.rate)));
        EXPECT_EQ(wav.samples.size(), 2 * c.frames);
        EXPECT_EQ(Checksum(wav.samples), c.checksum);
    }
}

// With --cursor the module hears of every frame, 50 an emulated second,
// whatever else falls due on the T-states between: the samples of either
// audio output, and the bus log's own way of running the machine.
TEST(EndToEnd, CursorEventsComeEveryFrame) {
    TempFolder folder;
    std::string cartridge = folder.File("cursor.cpr");
    WritePlain(cartridge, {Program("cursor")});
    for (std::vector<std::string> more : std::vector<std::vector<std::string>>{
             {}, {"--raw-audio"}, {"--log", folder.File("bus.log")}}) {
        std::vector<std::string> args = {"--cartridge", cartridge, "--settings", folder.File("s")};
        args.insert(args.end(), {"--seconds", "3", "--cursor", "--wav", folder.File("a.wav")});
        args.insert(args.end(), more.begin(), more.end());
        HostRun run = RunHost(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cursor (0x02) 150\n"), std::string::npos) << run.err;
    }
}

// Tones whose harmonics lie above the output's band, or between its lines:
// every line the output holds beside the tone's own harmonics is false.
TEST(EndToEnd, BandLimitedTonesHaveNoFalseLines) {
    TempFolder folder;
    std::string cartridge = folder.File("purity.cpr");
    WritePlain(cartridge, {Program("purity")});
    std::vector<std::string> args = {"--cartridge", cartridge, "--settings", folder.File("s"),
                                     "--wav"};
    args.push_back(folder.File("clean.wav"));
    HostRun run = RunHost(folder, args);
    ASSERT_EQ(run.status, 0) << run.err;
    args.back() = folder.File("raw.wav");
    args.push_back("--raw-audio");
    run = RunHost(folder, args);
    ASSERT_EQ(run.status, 0) << run.err;
    machine::WavData clean = ReadAudio(folder.File("clean.wav"));
    machine::WavData raw = ReadAudio(folder.File("raw.wav"));
    ASSERT_EQ(clean.rate, 44100u);
    struct Tone {
        double start;
        int period;
    };
    for (Tone t : {Tone{0, 11}, Tone{1.5, 37}}) {
        double tone = 4e6 / (32.0 * t.period);
        // The steady tone: from half a second after it starts, for 0.8 s.
        EXPECT_LT(StrayLineDb(clean, t.start + 0.5, 0.8, tone), -60) << "period " << t.period;
        // The point samples alias (and carry the DC): the measure sees it.
        EXPECT_GT(StrayLineDb(raw, t.start + 0.5, 0.8, tone, 200), -40) << "period " << t.period;
    }
}

// Frames of SDL's disk driver: raw 16-bit stereo, as the device was opened.
std::vector<int16_t> PlayedFrames(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The WAV's frames, all of them, in order, in what was played, with nothing
// but silence before, after or between them (a device that runs dry plays
// silence).
::testing::AssertionResult PlayedAsWritten(const std::vector<int16_t>& played,
                                           const std::vector<int16_t>& written) {
    size_t j = 0;
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        if (j + 1 < written.size() && played[i] == written[j] && played[i + 1] == written[j + 1])
            j += 2;
        else if (played[i] != 0 || played[i + 1] != 0)
            return ::testing::AssertionFailure()
                   << "played frame " << i / 2 << " (" << played[i] << ", " << played[i + 1]
                   << ") is not the WAV's frame " << j / 2;
    }
    if (j != written.size())
        return ::testing::AssertionFailure()
               << "only " << j / 2 << " of the WAV's " << written.size() / 2 << " frames played";
    return ::testing::AssertionSuccess();
}

TEST(EndToEnd, PlayedAudioIsTheWavFile) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + folder.File("played.raw")};
    for (const char* mode : {"band-limited", "raw samples"}) {
        std::vector<std::string> args = {"--cartridge",    cartridge,   "--settings",
                                         folder.File("s"), "--seconds", "0.5",
                                         "--play",         "--wav",     folder.File("tone.wav")};
        if (std::strcmp(mode, "raw samples") == 0) args.push_back("--raw-audio");
        HostRun run = RunHost(folder, args, env);
        EXPECT_NE(run.err.find(mode), std::string::npos) << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("played live: the queue ran dry"), std::string::npos) << run.err;
        machine::WavData wav = ReadAudio(folder.File("tone.wav"));
        EXPECT_NEAR(double(wav.samples.size() / 2), 0.5 * 44100, 2) << mode;
        EXPECT_TRUE(PlayedAsWritten(PlayedFrames(folder.File("played.raw")), wav.samples)) << mode;
    }
}

// A device that takes audio far faster than the emulation makes it: the
// queue runs dry again and again; the run goes on and says so.
TEST(EndToEnd, AQueueThatRunsDryIsCountedAndTheRunGoesOn) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    // At 1000 Hz a device buffer is a quarter of a second of audio, and the
    // disk driver writes one every millisecond.
    HostRun run = RunHost(folder,
                          {"--cartridge", cartridge, "--settings", folder.File("s"), "--rate",
                           "1000", "--play", "--wav", folder.File("tone.wav")},
                          {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + folder.File("played.raw"),
                           "SDL_DISKAUDIODELAY=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the program ended"), std::string::npos) << run.err;
    size_t at = run.err.find("the queue ran dry ");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_GT(std::atoi(run.err.c_str() + at + 18), 0) << run.err;
    machine::WavData wav = ReadAudio(folder.File("tone.wav"));
    EXPECT_TRUE(PlayedAsWritten(PlayedFrames(folder.File("played.raw")), wav.samples));
}

// Pacing is behaviour, not speed: a paced run can't end before the time it
// emulated has passed.
TEST(EndToEnd, PacedRunsTakeAtLeastTheirEmulatedTime) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    for (const char* mode : {"--realtime", "--play"}) {
        HostRun run = RunHost(
            folder,
            {"--cartridge", cartridge, "--settings", folder.File("s"), "--seconds", "0.5", mode},
            {"SDL_AUDIODRIVER=dummy"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GE(run.seconds, 0.45) << mode << "\n" << run.err;
    }
}

TEST(EndToEnd, AudioThatCannotBeWrittenOrPlayedExitsWithThree) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    struct Case {
        std::vector<std::string> args;
        const char* driver;
        const char* says;
    };
    for (const Case& c : {Case{{"--wav", "/dev/full"}, "dummy", "No space left on device"},
                          Case{{"--wav", folder.File("no/folder.wav")}, "dummy", "folder.wav"},
                          Case{{"--play"}, "no-such-driver", "cannot play the audio"}}) {
        std::vector<std::string> args = {"--cartridge",    cartridge,   "--settings",
                                         folder.File("s"), "--seconds", "0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostRun run = RunHost(folder, args, {std::string("SDL_AUDIODRIVER=") + c.driver});
        EXPECT_EQ(run.status, 3) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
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

// The cartridge named on the command line is the only one the module is
// asked to load: not the saved one first (no alert for a file the user did
// not ask for), and not the same file twice.
TEST(EndToEnd, ACartridgeOnTheCommandLineIsLoadedInsteadOfTheSavedOne) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::string settings = folder.File("settings"), trace = folder.File("trace");
    for (const std::string& saved : {folder.File("gone.xpr"), cartridge}) {
        std::ofstream(settings) << "CARTRIDGE=" << saved << "\nVOLUME=3\n";
        HostRun run =
            RunHost(folder, {"--cartridge", cartridge, "--settings", settings, "--trace", trace});
        EXPECT_EQ(run.status, 0) << saved << "\n" << run.err;
        EXPECT_EQ(run.err.find("alert"), std::string::npos) << run.err;
        std::string loads = ReadText(trace);
        size_t first = loads.find("File: ");
        EXPECT_NE(first, std::string::npos) << loads;
        EXPECT_EQ(loads.find("File: ", first + 1), std::string::npos) << "two loads:\n" << loads;
        EXPECT_EQ(loads.find("File: " + saved + "\n"),
                  saved == cartridge ? first : std::string::npos)
            << loads;
        EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\nVOLUME=3\n");
    }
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

// The settings file as a user may have written it: the key in another case,
// CR LF line ends, lines of the user's own. The host inserts that cartridge
// (not the demo over it) and keeps the other lines.
TEST(EndToEnd, SettingsAreReadAsTheModuleReadsThemAndOtherLinesStay) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"lower_case_key", "# mine\ncartridge=" + cartridge + "\nVOLUME=3\n",
         "# mine\nCARTRIDGE=" + cartridge + "\nVOLUME=3\n"},
        {"crlf_lines", "CARTRIDGE=" + cartridge + "\r\nVOLUME=3\r\n",
         "CARTRIDGE=" + cartridge + "\nVOLUME=3\n"},
    };
    for (const Case& c : cases) {
        std::string settings = folder.File("settings");
        std::ofstream(settings, std::ios::binary) << c.before;
        HostRun run =
            RunHost(folder, {"--settings", settings, "--console", folder.File("console")});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("cartridge: " + cartridge + "\n"), std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(ReadText(folder.File("console")), "hello from the cartridge\n") << c.name;
        EXPECT_EQ(ReadText(settings), c.after) << c.name;
    }
}

// A saved cartridge that has become a FIFO: the start must not wait on it.
TEST(EndToEnd, ASettingNamingAFifoDoesNotHangTheStart) {
    TempFolder folder;
    std::string fifo = folder.File("cart.xpr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string settings = folder.File("settings");
    std::ofstream(settings) << "CARTRIDGE=" << fifo << "\n";
    HostRun run = RunHost(folder, {"--settings", settings}, {}, 30);
    EXPECT_EQ(run.status, 1) << "-1: the host hung and was killed\n" << run.err;
    EXPECT_NE(run.err.find("alert: Duoslot: Impossible to load cartridge"), std::string::npos)
        << run.err;
}

// Every file the host writes whole is made afresh beside its target: a link
// planted where a predictable temporary name would be is never written
// through.
TEST(EndToEnd, WholeFilesAreNotWrittenThroughALinkPlantedBesideThem) {
    struct Case {
        const char* name;
        std::string output;  // relative to the folder
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"demo_copy", "data/duoslot/demo.xpr", {"--demo", "--seconds", "0.1"}},
        {"ram_dump", "ram", {"--dump-ram", "@", "--seconds", "0.1"}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::filesystem::create_directories(folder.File("data/duoslot"));
        std::string victim = folder.File("victim");
        std::ofstream(victim) << "not yours";
        std::string output = folder.File(c.output);
        for (const std::string& planted : {output + ".new", output + ".tmp"})
            std::filesystem::create_symlink(victim, planted);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "@") arg = output;
        args.insert(args.end(), {"--settings", folder.File("settings")});
        if (c.args[0] != "--demo") {
            WritePlain(folder.File("hello.cpr"), {Program("hello")});
            args.insert(args.end(), {"--cartridge", folder.File("hello.cpr")});
        }
        HostRun run = RunHost(folder, args);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(ReadText(victim) == "not yours") << c.name << ": written through the link";
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(output)))
            << c.name;
    }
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
    double seconds = double(wav.samples.size() / 2) / wav.rate;
    EXPECT_LT(std::fabs(MeanLevel(wav, 1, seconds - 0.5)), kTenthOfAPercent) << "DC left";
}

// The demo plays what the README says: a plucked melody on the envelope
// over a bass line. Its first note, E4 (period 379) over the bass's C3
// (period 956, examples/music.asm), lasts a fifth of a second from the
// first sound of the tune, its decay 0.15 s of it. In the band-limited
// output the melody's line stands at most 10 dB below the bass's.
TEST(EndToEnd, DemoMelodyIsHeardBesideTheBass) {
    TempFolder folder;
    HostRun run = RunHost(folder, {"--seconds", "6", "--wav", folder.File("demo.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    machine::WavData wav = ReadAudio(folder.File("demo.wav"));
    size_t frames = wav.samples.size() / wav.channels, onset = 0;
    while (onset < frames && std::abs(wav.samples[onset * wav.channels]) < 1000) ++onset;
    ASSERT_LT(onset, frames) << "the demo played nothing";
    const double note = double(onset) / wav.rate + 0.005, length = 0.18;
    const double melody = LineLevelDb(wav, note, length, 4e6 / (32.0 * 379), 12);
    const double bass = LineLevelDb(wav, note, length, 4e6 / (32.0 * 956), 12);
    RecordProperty("melodyAgainstBassDb", std::to_string(melody - bass));
    EXPECT_GE(melody - bass, -10) << "the melody's first note, " << melody - bass
                                  << " dB against the bass, from " << note << " s";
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
        {{"--dem=1"}, "--demo takes no value"},   // an abbreviation, named in full
        {{"--help=1"}, "--help takes no value"},  // its id is -h's letter
        {{"--demo", "-xh"}, "unknown option -x"},
        {{"--dump-ram", ""}, "--dump-ram needs a value (FILE), not \"\""},
        {{"stray"}, "unexpected argument stray"},
        {{"--cartridge", "x.cpr", "--wav"}, "--wav needs a value (FILE)"},
        {{"--demo", "--cartridge", "x.cpr"}, "--demo and --cartridge exclude each other"},
        {{"--cartridge", "x.cpr", "--demo"}, "--demo and --cartridge exclude each other"},
        {{"--demo", "--symbols", "x.sym"}, "--symbols is for --debug"},
        {{"--demo", "--symbols"}, "--symbols needs a value (FILE)"},
        {{"--module", folder.File("nothing.cardbay")}, "cannot load the module"},
        // Refused, not opened: dlopen would wait for a writer for ever.
        {{"--module", folder.File("fifo.cardbay")},
         "cannot load the module " + folder.File("fifo.cardbay") + ": " +
             folder.File("fifo.cardbay") + ": not a regular file"},
    };
    ASSERT_EQ(mkfifo(folder.File("fifo.cardbay").c_str(), 0600), 0);
    for (const Case& c : cases) {
        std::vector<std::string> all = {"--settings", folder.File("s")};
        all.insert(all.end(), c.args.begin(), c.args.end());
        HostRun run = RunHost(folder, all, {}, 30);
        EXPECT_EQ(run.status, 2) << c.said << " (-1: it hung and was killed)";
        EXPECT_NE(run.err.find("duoslot-host: " + c.said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace e2e
