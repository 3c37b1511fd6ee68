// duoslot-host as a command: how a run ends (the program, the time limit, a
// signal) and what is kept, the exit statuses and their precedence, the
// output files, the standard streams, the summary and the bus log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/Support.h"

namespace e2e {
namespace {

constexpr uint8_t kProgrammed = 0xA5;  // what loop.asm programs into page 2 offset 0

// An extended cartridge whose page 0 is loop.asm, with every page of banks
// banks held in the file.
std::string LoopCartridge(const TempFolder& folder, size_t banks = 1) {
    std::string path = folder.File("loop.xpr");
    std::vector<Page> pages = {Program("loop")};
    for (size_t p = 1; p < 32 * banks; ++p) pages.push_back(SignedPage(uint8_t(p)));
    WriteExtended(path, pages);
    return path;
}

uint8_t SavedFlashByte(const std::string& cartridge) {
    std::map<uint32_t, Page> pages = ReadExtended(cartridge);
    return pages.count(2) ? pages[2][0] : 0;
}

double EmulatedSeconds(const std::string& err) {
    size_t at = err.find("emulated ");
    return at == std::string::npos ? -1 : std::atof(err.c_str() + at + 9);
}

// The WAV's header gives its true length, which is the emulated time's
// (seconds as the summary prints them, to the millisecond): a header left
// as it was when the file was opened says 0 frames.
void ExpectFinishedWav(const std::string& path, double seconds) {
    machine::WavData wav;
    std::string error;
    ASSERT_TRUE(machine::ReadWav(path, &wav, &error)) << error;
    ASSERT_EQ(wav.channels, 2);
    double frames = wav.samples.size() / 2.0;
    EXPECT_GT(frames, 0);
    EXPECT_NEAR(frames, seconds * 44100, 0.0005 * 44100 + 2);
}

TEST(Signals, EachEndsTheRunAsTheProgramWouldAndGives128PlusItsNumber) {
    struct Case {
        int signal;
        const char* name;
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", {}},
        {SIGTERM, "SIGTERM", {}},
        {SIGHUP, "SIGHUP", {}},
        // A signal's status wins over a failed output and over --expect-halt.
        {SIGINT, "SIGINT", {"--dump-ram", "/dev/full", "--expect-halt"}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string cartridge = LoopCartridge(folder);
        std::string settings = folder.File("settings");
        std::vector<std::string> args = {"--cartridge", cartridge,   "--settings",
                                         settings,      "--seconds", "100000"};
        if (c.more.empty()) args.insert(args.end(), {"--wav", folder.File("loop.wav")});
        args.insert(args.end(), c.more.begin(), c.more.end());
        RunningHost host(folder, args);
        ASSERT_TRUE(host.WaitFor("ready\n")) << c.name;
        host.Signal(c.signal);
        HostRun run = host.Wait();
        EXPECT_EQ(run.status, 128 + c.signal) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(std::string("stopped by ") + c.name), std::string::npos) << run.err;
        EXPECT_EQ(SavedFlashByte(cartridge), kProgrammed) << c.name << ": the flash was saved";
        EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\n") << c.name;
        if (c.more.empty()) ExpectFinishedWav(folder.File("loop.wav"), EmulatedSeconds(run.err));
    }
}

// The second signal may come before the save, during it or after it: the
// file is then the old image or the new one, never a mix.
TEST(Signals, ASecondSignalEndsAtOnceAndTheCartridgeIsOldOrNew) {
    TempFolder folder;
    std::string cartridge = LoopCartridge(folder, 16);
    std::vector<uint8_t> before = ReadBytes(cartridge);
    std::vector<uint8_t> after = before;
    after[12 + 2 * (8 + kPageSize) + 8] = kProgrammed;  // page 2's first byte
    std::vector<std::string> env;
#if defined(__SANITIZE_THREAD__)
    // Ending at once leaves the emulation thread unjoined, as meant; under
    // ThreadSanitizer that is a thread leak, whose report's exit status
    // would stand in for the signal's.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    env.push_back(std::string("TSAN_OPTIONS=") + (tsan != nullptr ? tsan : "") +
                  ":report_thread_leaks=0");
#endif
    RunningHost host(
        folder,
        {"--cartridge", cartridge, "--settings", folder.File("settings"), "--seconds", "100000"},
        env);
    ASSERT_TRUE(host.WaitFor("ready\n"));
    host.Signal(SIGINT);
    host.Signal(SIGINT);
    HostRun run = host.Wait();
    EXPECT_EQ(run.status, 130) << run.err;
    std::vector<uint8_t> now = ReadBytes(cartridge);
    EXPECT_TRUE(now == before || now == after) << "a cartridge of " << now.size() << " bytes";
}

// A hang-up can come more than once: a second one while the end of the run
// saves the cartridge is ignored, and the save and the summary are finished.
TEST(Signals, ASecondHangUpDuringTheFinalSaveIsIgnored) {
    TempFolder folder;
    std::string cartridge = LoopCartridge(folder);
    std::string settings = folder.File("settings");
    RunningHost host(folder,
                     {"--cartridge", cartridge, "--settings", settings, "--seconds", "100000"},
                     RaiseAt("rename:loop.xpr:" + std::to_string(SIGHUP)));
    ASSERT_TRUE(host.WaitFor("ready\n"));
    host.Signal(SIGHUP);
    HostRun run = host.Wait();
    EXPECT_EQ(run.status, 128 + SIGHUP) << run.err;
    EXPECT_NE(run.err.find("stopped by SIGHUP"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("signals: cartridge change"), std::string::npos) << "no summary";
    EXPECT_EQ(SavedFlashByte(cartridge), kProgrammed) << "the save was cut short";
    EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\n");
}

// Wherever a stop falls in the start, no temporary stays: not one of the
// WAV file (written from the start to the end of the run) nor one of the
// demo's first copy. The signal comes right after the temporary is made.
TEST(Signals, AStopDuringTheStartLeavesNoTemporary) {
    struct Case {
        const char* what;
        bool demo;
    };
    for (const Case& c : {Case{"the WAV's temporary", false}, Case{"the demo's copy", true}}) {
        TempFolder folder;
        std::string cartridge = folder.File("hello.cpr");
        WritePlain(cartridge, {Program("hello")});
        std::vector<std::string> args = {"--settings", folder.File("settings"), "--wav",
                                         folder.File("out.wav")};
        if (c.demo)
            args.push_back("--demo");
        else
            args.insert(args.end(), {"--cartridge", cartridge});
        Launch launch;
        launch.args = args;
        launch.env = RaiseAt("create:.duoslot-:" + std::to_string(SIGTERM));
        HostRun run = RunHost(folder, launch);
        EXPECT_EQ(run.status, 128 + SIGTERM) << c.what << "\n" << run.err;
        for (const std::string& where : {folder.Path(), folder.File("data/duoslot")}) {
            if (!std::filesystem::exists(where)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(where))
                EXPECT_NE(entry.path().filename().string().rfind(".duoslot-", 0), 0u)
                    << c.what << ": " << entry.path();
        }
    }
}

TEST(ExitStatus, SaysHowTheRunEndedWithTheFailuresFirst) {
    enum Cartridge { kLoop, kHello, kMissing };
    struct Case {
        const char* what;
        Cartridge cartridge;
        std::vector<std::string> args;
        int status;
        const char* said;  // in standard error
        long fileSizeLimit = 0;
    };
    const std::vector<std::string> brief = {"--seconds", "0.05"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), brief.begin(), brief.end());
        return more;
    };
    const Case cases[] = {
        {"the time limit", kLoop, brief, 0, "time limit reached"},
        {"--expect-halt, the time limit first", kLoop, with({"--expect-halt"}), 4,
         "time limit reached"},
        {"--expect-halt, DI then HALT first", kHello, {"--expect-halt"}, 0, "the program ended"},
        {"a console file that fills", kLoop, with({"--console", "/dev/full"}), 3,
         "--console: /dev/full"},
        {"audio that fills", kLoop, with({"--wav", "/dev/full"}), 3, "--wav: /dev/full"},
        {"a bus log that fills", kLoop, with({"--log", "/dev/full"}), 3, "--log: /dev/full"},
        {"trace lines that fill", kLoop, with({"--trace", "/dev/full"}), 3, "--trace: /dev/full"},
        {"a failed output wins over --expect-halt", kLoop,
         with({"--console", "/dev/full", "--expect-halt"}), 3, "--console: /dev/full"},
        {"the cartridge's save fails", kLoop, with({"--expect-halt"}), 3,
         "Impossible to save modification to cartridge", 256 * 1024},
        {"no cartridge", kMissing, {}, 1, "cartridge: none"},
        // The dump is written when the run ends, after the summary has
        // found no cartridge (a WAV on /dev/full fails at its start).
        {"a failed output wins over no cartridge",
         kMissing,
         {"--dump-ram", "/dev/full"},
         3,
         "--dump-ram: /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string cartridge = folder.File("missing.xpr");
        if (c.cartridge == kLoop) cartridge = LoopCartridge(folder, 2);
        if (c.cartridge == kHello) {
            cartridge = folder.File("hello.cpr");
            WritePlain(cartridge, {Program("hello")});
        }
        std::vector<uint8_t> before;
        if (c.fileSizeLimit != 0) before = ReadBytes(cartridge);
        Launch launch;
        launch.args = {"--cartridge", cartridge, "--settings", folder.File("settings")};
        launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
        launch.fileSizeLimit = c.fileSizeLimit;
        HostRun run = RunHost(folder, launch);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << "\n" << run.err;
        if (c.fileSizeLimit != 0) {
            EXPECT_TRUE(ReadBytes(cartridge) == before) << "a failed save kept the old file";
        }
    }
}

// A WAV that fails during the run (the file-size limit, well into the
// audio) is never said to be written.
TEST(Outputs, AWavThatFailsIsNotSaidToBeWritten) {
    TempFolder folder;
    std::string cartridge = folder.File("tone.cpr");
    WritePlain(cartridge, {Program("tone")});
    std::string wav = folder.File("tone.wav");
    Launch launch;
    launch.args = {"--cartridge", cartridge, "--settings", folder.File("settings"),
                   "--wav",       wav,       "--seconds",  "2"};
    launch.fileSizeLimit = 64 * 1024;
    HostRun run = RunHost(folder, launch);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("--wav: " + wav + ": writing the audio failed"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find(", written to "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", not written to " + wav), std::string::npos) << run.err;
}

TEST(Outputs, EveryPathIsCheckedBeforeAnyFileIsTouched) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::string old = folder.File("old.wav");
    const std::vector<uint8_t> program = ReadBytes(cartridge);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const Case cases[] = {
        // The WAV is checked first and would be emptied by opening it; the
        // dump's folder is missing, so nothing is opened at all.
        {{"--wav", old, "--dump-ram", folder.File("missing/ram")},
         3,
         "--dump-ram: " + folder.File("missing/ram") + ": "},
        {{"--log", folder.Path()}, 3, "--log: " + folder.Path() + ": is a folder"},
        {{"--wav", old, "--log", old}, 2, "--wav and --log name the same file " + old},
        {{"--dump-ram", cartridge}, 2, "--dump-ram and --cartridge name the same file"},
        // Replaced whole by the end of the run: a device or a pipe can't be.
        {{"--settings", "/dev/null"}, 3, "--settings: /dev/null: not a regular file"},
        // The settings' folders are made when the run ends.
        {{"--settings", folder.File("new/folders/settings")}, 0, "the program ended"},
    };
    for (const Case& c : cases) {
        std::FILE* f = std::fopen(old.c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
        std::vector<std::string> args = {"--cartridge", cartridge, "--settings",
                                         folder.File("settings")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostRun run = RunHost(folder, args);
        EXPECT_EQ(run.status, c.status) << c.said << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".new"), std::string::npos) << "a temporary name: " << run.err;
        if (c.status != 0) {
            EXPECT_EQ(ReadText(old), "keep");
            EXPECT_TRUE(ReadBytes(cartridge) == program) << "the cartridge was overwritten";
            EXPECT_EQ(run.out, "") << "the cartridge ran";
        }
    }
    EXPECT_EQ(ReadText(folder.File("new/folders/settings")), "CARTRIDGE=" + cartridge + "\n");
}

// Bare names are files of the working folder: the settings' folder is that
// one, there already, and the chosen cartridge is saved with its full path.
TEST(Outputs, BareNamesAreFilesOfTheWorkingFolder) {
    TempFolder folder;
    WritePlain(folder.File("hello.cpr"), {Program("hello")});
    Launch launch;
    launch.args = {"--cartridge", "hello.cpr", "--settings", "settings", "--dump-ram", "ram.bin"};
    launch.folder = folder.Path();
    HostRun run = RunHost(folder, launch);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string full = (std::filesystem::canonical(folder.Path()) / "hello.cpr").string();
    EXPECT_EQ(ReadText(folder.File("settings")), "CARTRIDGE=" + full + "\n");
    EXPECT_EQ(ReadBytes(folder.File("ram.bin")).size(), 0x10000u);
}

// The cartridge in use is the one chosen, the demo or the saved one that the
// chooser resends: no output may name it, however it was given.
TEST(Outputs, NoneReplacesTheCartridgeInUse) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    const std::vector<uint8_t> program = ReadBytes(cartridge);
    std::string settings = folder.File("settings");
    std::ofstream(settings) << "CARTRIDGE=" << cartridge << "\n";
    HostRun run = RunHost(folder, {"--settings", settings, "--dump-ram", cartridge});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--dump-ram and the saved cartridge name the same file"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(ReadBytes(cartridge) == program) << "the saved cartridge was overwritten";

    std::string demo = folder.File("data/duoslot/demo.xpr");
    ASSERT_EQ(RunHost(folder, {"--demo", "--settings", settings, "--seconds", "0"}).status, 0);
    run = RunHost(folder, {"--demo", "--settings", settings, "--dump-ram", demo});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--dump-ram and the demo cartridge name the same file"),
              std::string::npos)
        << run.err;
    std::vector<uint8_t> image = ReadBytes(demo);
    EXPECT_TRUE(image.size() > 0x10000 && std::equal(image.begin(), image.begin() + 4, "RIFF"))
        << "the demo was overwritten: " << image.size() << " bytes";
}

// A start that waits, on a FIFO named as an output or as the settings, is
// never stuck: the settings are refused without waiting, and one signal
// ends a start that waits for a reader.
TEST(Outputs, AFifoNeitherHangsTheStartNorOutlastsOneSignal) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::string fifo = folder.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", fifo}, {}, 30);
    EXPECT_EQ(run.status, 3) << "-1: the host hung and was killed\n" << run.err;
    EXPECT_NE(run.err.find("--settings: " + fifo + ": not a regular file"), std::string::npos)
        << run.err;

#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread leaves the call
    // it is blocked in, and an open of a FIFO with no reader never returns.
    GTEST_SKIP() << "a signal during a blocked open is held back by ThreadSanitizer";
#endif
    RunningHost host(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                              "--console", fifo});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting for a reader
    host.Signal(SIGTERM);
    run = host.Wait();
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
}

TEST(Streams, ConsoleToStandardOutputTraceLinesOnlyWhereAsked) {
    TempFolder folder;
    std::string cartridge = folder.File("hello.cpr");
    WritePlain(cartridge, {Program("hello")});
    std::vector<std::string> args = {"--cartridge", cartridge, "--settings",
                                     folder.File("settings")};
    const std::string console = "hello from the cartridge\n";
    const std::string traced = "File: " + cartridge;

    HostRun run = RunHost(folder, args);
    EXPECT_EQ(run.out, console) << "nothing but the console text";
    EXPECT_NE(run.err.find("the program ended"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(traced), std::string::npos) << "trace lines shown: " << run.err;

    std::vector<std::string> toFile = args;
    toFile.insert(toFile.end(), {"--trace", folder.File("trace")});
    run = RunHost(folder, toFile);
    EXPECT_EQ(run.out, console);
    EXPECT_NE(ReadText(folder.File("trace")).find(traced), std::string::npos);

    std::vector<std::string> toErr = args;
    toErr.insert(toErr.end(), {"--trace", "-"});
    run = RunHost(folder, toErr);
    EXPECT_EQ(run.out, console);
    EXPECT_LT(run.err.find(traced), run.err.find("duoslot-host: cartridge:"))
        << "trace lines before the summary: " << run.err;
}

// `duoslot-host --demo 2>&1 >/dev/null | head -2` and the like: the run
// goes on and keeps what it must.
TEST(Streams, AClosedStandardOutputOrErrorIsNoFailure) {
    const std::pair<Stream, Stream> cases[] = {
        {Stream::kClosedPipe, Stream::kFile},
        {Stream::kFile, Stream::kClosedPipe},
        {Stream::kClosedPipe, Stream::kClosedPipe},
        {Stream::kClosed, Stream::kClosed},
    };
    for (auto [out, err] : cases) {
        TempFolder folder;
        std::string cartridge = LoopCartridge(folder);
        std::string settings = folder.File("settings");
        Launch launch;
        launch.args = {"--cartridge", cartridge, "--settings", settings,
                       "--seconds",   "0.05",    "--wav",      folder.File("loop.wav")};
        launch.out = out;
        launch.err = err;
        HostRun run = RunHost(folder, launch);
        std::string which = "out " + std::to_string(int(out)) + ", err " + std::to_string(int(err));
        EXPECT_EQ(run.status, 0) << which << "\n" << run.err;
        EXPECT_EQ(SavedFlashByte(cartridge), kProgrammed) << which;
        EXPECT_EQ(ReadText(settings), "CARTRIDGE=" + cartridge + "\n") << which;
        ExpectFinishedWav(folder.File("loop.wav"), 0.05);
    }
}

TEST(Summary, TheTimeLimitShowsWhereTheZ80Was) {
    TempFolder folder;
    std::string cartridge = LoopCartridge(folder);
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--seconds", "0.05"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Z80: PC=&0100 SP=&C000 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("IM 0, interrupts disabled"), std::string::npos) << run.err;
}

// Splits a log line into its time, its PC and the event.
struct LogLine {
    uint64_t time;
    unsigned pc;
    std::string event;
};

std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::istringstream in(ReadText(path));
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        LogLine line;
        unsigned long long time = 0;
        char pc[8] = {};
        int used = 0;
        if (std::sscanf(text.c_str(), "%llu &%4s %n", &time, pc, &used) < 2) {
            ADD_FAILURE() << "not a log line: " << text;
            continue;
        }
        line.time = time;
        line.pc = unsigned(std::strtoul(pc, nullptr, 16));
        line.event = text.substr(size_t(used));
        lines.push_back(line);
    }
    return lines;
}

TEST(BusLog, OneLinePerEventWithTheTimeAndPCOfItsInstruction) {
    TempFolder folder;
    std::string cartridge = folder.File("events.cpr");
    WritePlain(cartridge, {Program("events")});
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--log", folder.File("log")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<LogLine> log = ReadLog(folder.File("log"));
    const std::vector<std::string> expected = {
        "machine reset",
        "Gate Array ROM configuration &89 (port &7F00): lower ROM on, upper ROM off",
        "Gate Array ROM configuration &80 (port &7F00): lower ROM on, upper ROM on",
        "Gate Array lower ROM page &A0 (port &7F00)",
        "Gate Array lower ROM page &A0 (port &5F00)",
        "ROM select &A0 (port &5F00)",
        "ROM select &85 (port &DF00)",
        "write &D555 &AA",
        "write &C000 &01",
        "write &C001 &02",
        "write &C010 &AA",
        "write &E000-&E002, 3 bytes: &AA &AA &AA",
        "read &3FFE (&3FFF - 1): &00",
        "Gate Array ROM configuration &84 (port &7F00): lower ROM off, upper ROM on",
        "Gate Array ROM configuration &80 (port &7F00): lower ROM on, upper ROM on",
        "end of the run: the program ended",
    };
    ASSERT_EQ(log.size(), expected.size()) << ReadText(folder.File("log"));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].event, expected[i]) << "line " << i;
        if (i > 0) {
            EXPECT_GE(log[i].time, log[i - 1].time) << "line " << i;
        }
    }
    EXPECT_EQ(log[7].pc, 0x0100u) << "ld (&D555),a";
    EXPECT_EQ(log[10].pc, 0x0120u) << "ld (ix+0),a, after its prefix byte";
    EXPECT_EQ(log[4].time, log[5].time) << "one OUT reached both";
}

// banklog.asm reaches page 0's bank-select zone in every way it can, in
// both ROM areas, and writes the bank that answers after each to &3000:
// the log must hold every switching read, and replaying them must give the
// bank the module answered with each time.
TEST(BusLog, EveryBankSelectReadIsLoggedAndAgreesWithTheModule) {
    TempFolder folder;
    std::string cartridge = folder.File("banklog.xpr");
    std::vector<Page> pages = {Program("banklog")};
    for (size_t p = 1; p < 4 * 32; ++p) {
        pages.push_back(SignedPage(uint8_t(p)));
        if (p % 32 == 0) pages.back()[0x3FFE] = 0xC9;  // RET, fetched in the upper area
    }
    WriteExtended(cartridge, pages);
    HostRun run = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("settings"),
                                   "--log", folder.File("log"), "--expect-halt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> reads = {
        "&3FFE (&3FFF - 1)",                                            // ld a,(&3FFE)
        "&FFFD (&3FFF - 2)",                                            // ROM select &80
        "&FFFF (&3FFF - 0)",                                            // &A0, through HL
        "&FFFF (&3FFF - 0)", "&FFFE (&3FFF - 1)", "&FFFD (&3FFF - 2)",  // &C0, LDDR
        "&FFFE (&3FFF - 1)", "&FFFF (&3FFF - 0)",                       // POP
        "&FFFC (&3FFF - 3)", "&FFFD (&3FFF - 2)", "&FFFE (&3FFF - 1)",  // fetches
        "&FFFF (&3FFF - 0)",                                            // through IX
        "&FFFD (&3FFF - 2)",                                            // INC (HL)
        "&3FFF (&3FFF - 0)",  // the lower area again, after reads of no zone
    };
    std::vector<std::string> logged;
    unsigned bank = 0, reports = 0;
    for (const LogLine& line : ReadLog(folder.File("log"))) {
        unsigned address = 0, n = 0, value = 0;
        if (std::sscanf(line.event.c_str(), "read &%4x (&3FFF - %u)", &address, &n) == 2) {
            logged.push_back(line.event.substr(5, 17));
            if (n < 4) bank = n;
        } else if (std::sscanf(line.event.c_str(), "write &3000 &%2x", &value) == 1) {
            EXPECT_EQ(value, 32 * bank) << "report " << reports << " at T-state " << line.time;
            ++reports;
        }
    }
    EXPECT_EQ(logged, reads) << ReadText(folder.File("log"));
    EXPECT_EQ(reports, 9u);
}

TEST(BusLog, TheDemoTellsItsFlashCommandsAndBankSwitches) {
    TempFolder folder;
    HostRun run = RunHost(folder, {"--demo", "--settings", folder.File("settings"), "--log",
                                   folder.File("log"), "--seconds", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string log = ReadText(folder.File("log"));
    const char* story[] = {
        // the boot counter on page 2: erase its sector, then program two bytes
        "ROM select &82", "ROM select &00", "write &D555 &AA", "write &2AAA &55", "write &D555 &80",
        "write &D555 &AA", "write &2AAA &55", "ROM select &82", "write &C000 &30",
        "write &D555 &AA", "write &2AAA &55", "write &D555 &A0", "ROM select &82",
        "write &C000 &01",
        // the music from bank 1, and back to bank 0
        "read &3FFE (&3FFF - 1)", "read &3FFF (&3FFF - 0)",
        // the expansion RAM's banks
        "ROM select &E0", "write &C000-&C0FF, 256 bytes: &A5 &A4", "ROM select &FF",
        "end of the run: time limit reached"};
    size_t at = 0;
    for (const char* event : story) {
        size_t found = log.find(event, at);
        ASSERT_NE(found, std::string::npos) << "\"" << event << "\" after offset " << at;
        at = found;
    }
}

TEST(Arguments, VersionAndHelp) {
    TempFolder folder;
    HostRun run = RunHost(folder, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("duoslot-host ", 0), 0u) << run.out;
    for (const char* help : {"-h", "--help"}) {
        run = RunHost(folder, {help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_NE(run.out.find("usage: duoslot-host"), std::string::npos) << help;
        for (const char* status : {"\n  3 ", "\n  4 ", "\n  128+N "})
            EXPECT_NE(run.out.find(status), std::string::npos) << help << ": " << status;
    }
}

}  // namespace
}  // namespace e2e
