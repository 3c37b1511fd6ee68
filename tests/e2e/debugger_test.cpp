// duoslot-host --debug driven as a script drives it, through standard input:
// the stops it reports (why, the registers, the instruction at PC) on the
// guide's starter cartridge and on a program with interrupts, symbols from
// both assemblers' files, Ctrl-C and the stop signals, what quit keeps, and
// --dump-expansion-ram.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/e2e/Support.h"

namespace e2e {
namespace {

// One stop as the debugger reports it.
struct Stop {
    std::vector<std::string> reasons;
    std::map<std::string, unsigned> registers;  // PC, SP, AF ... AF', I, R
    std::string instruction;                    // the line at PC, without "=> "
};

// The stops in a session's standard error: "stop: " and the reasons after
// it, the two lines of registers, the instruction at PC.
std::vector<Stop> Stops(const std::string& err) {
    std::vector<Stop> stops;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("stop: ", 0) == 0) {
            stops.emplace_back();
            stops.back().reasons.push_back(line.substr(6));
        } else if (stops.empty() || !stops.back().instruction.empty()) {
            continue;  // what the commands print between the stops
        } else if (line.rfind("      ", 0) == 0) {
            stops.back().reasons.push_back(line.substr(6));
        } else if (line.rfind("PC=", 0) == 0 || line.rfind("AF'=", 0) == 0) {
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                size_t eq = word.find("=&");
                if (eq != std::string::npos)
                    stops.back().registers[word.substr(0, eq)] =
                        unsigned(std::stoul(word.substr(eq + 2), nullptr, 16));
            }
        } else if (line.rfind("=> ", 0) == 0) {
            stops.back().instruction = line.substr(3);
        }
    }
    return stops;
}

// A pasmo symbol table: "name<TAB>EQU 0C000H".
std::map<std::string, unsigned> ReadSymbols(const std::string& path) {
    std::map<std::string, unsigned> symbols;
    std::istringstream in(ReadText(path));
    for (std::string name, equ, value; in >> name >> equ >> value;)
        symbols[name] = unsigned(std::stoul(value, nullptr, 16));
    return symbols;
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "&%04X", value);
    return text;
}

std::string ProgramSymbols(const std::string& name) {
    return std::string(DUOSLOT_E2E_PROGRAMS) + "/" + name + ".sym";
}

std::string StarterSymbols() {
    std::string bin = DUOSLOT_STARTER_BIN;
    return bin.substr(0, bin.size() - 4) + ".sym";
}

// The starter cartridge as the guide builds it: two pages.
std::string StarterCartridge(const TempFolder& folder) {
    std::vector<uint8_t> bin = ReadBytes(DUOSLOT_STARTER_BIN);
    std::string path = folder.File("starter.xpr");
    WriteExtended(path, {Page(bin.begin(), bin.begin() + kPageSize),
                         Page(bin.begin() + kPageSize, bin.begin() + 2 * kPageSize)});
    return path;
}

HostRun Debug(const TempFolder& folder, const std::string& cartridge,
              const std::vector<std::string>& more, const std::string& script) {
    Launch launch;
    launch.args = {"--cartridge", cartridge, "--settings", folder.File("settings"), "--debug"};
    launch.args.insert(launch.args.end(), more.begin(), more.end());
    launch.input = script;
    return RunHost(folder, launch);
}

std::string Repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(Debugger, ASessionOverTheStarterStopsWhereAndWhyItSays) {
    TempFolder folder;
    std::string cartridge = StarterCartridge(folder);
    std::map<std::string, unsigned> sym = ReadSymbols(StarterSymbols());
    HostRun run = Debug(folder, cartridge, {"--symbols", StarterSymbols()},
                        "break start\n"
                        "continue\n"
                        "next\n"
                        "next\n"
                        "delete\n"
                        "watch &C000 w\n"
                        "continue\n"
                        "mem &C000 16\n"
                        "continue\n"
                        "delete\n"
                        "watch bus\n"
                        "continue\n"
                        "delete\n"
                        "break finish\n"
                        "continue\n"
                        "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Stop> stops = Stops(run.err);
    ASSERT_EQ(stops.size(), 8u) << run.err;

    EXPECT_EQ(stops[0].reasons[0], "before the first instruction");
    EXPECT_EQ(stops[0].registers["PC"], 0u);
    EXPECT_NE(stops[0].instruction.find("DI"), std::string::npos) << stops[0].instruction;

    EXPECT_EQ(stops[1].reasons[0], "breakpoint 1 at " + Hex(sym["start"]) + " (start)");
    EXPECT_EQ(stops[1].registers["PC"], sym["start"]);
    EXPECT_EQ(stops[1].registers["SP"], 0xC000u);

    // ld hl,hello; then over call print, which prints the line and leaves
    // HL on the text's terminating zero.
    EXPECT_EQ(stops[2].reasons[0], "next");
    EXPECT_EQ(stops[2].registers["HL"], sym["hello"]);
    EXPECT_NE(stops[2].instruction.find("CALL " + Hex(sym["print"]) + "  ; print"),
              std::string::npos)
        << stops[2].instruction;
    EXPECT_EQ(stops[3].reasons[0], "next");
    EXPECT_EQ(stops[3].registers["PC"], sym["start"] + 6);
    EXPECT_EQ(stops[3].registers["SP"], 0xC000u);
    EXPECT_EQ(stops[3].registers["HL"], sym["hello"] + 26);

    // The write watch on &C000 sees each RAM bank's byte go in.
    EXPECT_EQ(
        stops[4].reasons[0].rfind("watch 2: write &A5 to &C000 (expansion RAM bank 5) by ", 0), 0u)
        << stops[4].reasons[0];
    EXPECT_EQ(stops[4].registers["AF"] >> 8, 0xA5u);
    EXPECT_NE(run.err.find("&C000-&FFFF: expansion RAM bank 5 (ROM select &E5, upper ROM on)\n"
                           "&C000  A5 00 00"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(
        stops[5].reasons[0].rfind("watch 2: write &5A to &C000 (expansion RAM bank 6) by ", 0), 0u)
        << stops[5].reasons[0];

    // The next bank switch: the ROM select's OUT in select_upper.
    EXPECT_EQ(stops[6].reasons[0], "bus (watch 3): ROM select &E5 (port &DF00) by " +
                                       Hex(sym["select_upper"] + 3) + " (select_upper+3)");
    EXPECT_EQ(stops[6].registers["PC"], sym["select_upper"] + 5);
    EXPECT_EQ(stops[6].registers["AF"] >> 8, 0xE5u);

    EXPECT_EQ(stops[7].registers["PC"], sym["finish"]);

    // quit ends the run as DI then HALT does: the flash byte the run
    // programmed is saved, the setting kept; "Done." was never printed.
    EXPECT_NE(run.err.find("quit in the debugger"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Run 1 (counted in flash)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Done."), std::string::npos) << run.out;
    std::map<uint32_t, Page> saved = ReadExtended(cartridge);
    ASSERT_EQ(saved.count(1), 1u);
    EXPECT_EQ(saved[1][0], 0x01);
    EXPECT_NE(ReadText(folder.File("settings")).find(cartridge), std::string::npos);
}

// next steps over CALL and over any interrupt that comes, so that every
// stop is at the loop's own instructions at its own stack depth; step
// shows the interrupt being accepted.
TEST(Debugger, NextStepsOverCallsAndInterruptsStepDoesNot) {
    TempFolder folder;
    std::string cartridge = folder.File("debugging.cpr");
    WritePlain(cartridge, {Program("debugging")});
    std::map<std::string, unsigned> sym = ReadSymbols(ProgramSymbols("debugging"));
    const unsigned spin = sym["spin"];
    const std::set<unsigned> loop = {spin, spin + 3, spin + 4, spin + 5, spin + 7};

    HostRun run =
        Debug(folder, cartridge, {"--symbols", ProgramSymbols("debugging")},
              "break spin\ncontinue\ndelete\n" + Repeat("next\n", 1500) + "mem TICKS 2\nquit\n");
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
    std::vector<Stop> stops = Stops(run.err);
    ASSERT_EQ(stops.size(), 1502u);
    unsigned de = 0;
    for (size_t i = 2; i < stops.size(); ++i) {
        const Stop& stop = stops[i];
        ASSERT_EQ(stop.reasons[0], "next") << "stop " << i;
        ASSERT_EQ(loop.count(stop.registers.at("PC")), 1u)
            << "stop " << i << " at " << Hex(stop.registers.at("PC"));
        ASSERT_EQ(stop.registers.at("SP"), 0xC000u) << "stop " << i;
        unsigned now = stop.registers.at("DE");
        ASSERT_TRUE(now == de || now == de + 1) << "stop " << i;
        de = now;
    }
    EXPECT_GT(de, 250u);
    // The interrupts did come meanwhile: the handler counted them.
    size_t ticks = run.err.rfind(Hex(sym["TICKS"]) + "  ");
    ASSERT_NE(ticks, std::string::npos) << run.err.substr(run.err.size() - 2000);
    unsigned low = 0, high = 0;
    ASSERT_EQ(std::sscanf(run.err.c_str() + ticks + 7, "%x %x", &low, &high), 2);
    EXPECT_GE(low + 256 * high, 5u);

    run = Debug(folder, cartridge, {"--symbols", ProgramSymbols("debugging")},
                "break spin\ncontinue\ndelete\n" + Repeat("step\n", 4000) + "quit\n");
    ASSERT_EQ(run.status, 0);
    stops = Stops(run.err);
    size_t accepted = 0;
    for (const Stop& stop : stops) {
        if (stop.reasons[0] != "step, the last one accepting an interrupt (IM 1)") continue;
        EXPECT_EQ(stop.registers.at("PC"), 0x0038u);
        ++accepted;
    }
    EXPECT_GE(accepted, 2u) << run.err.substr(0, 2000);
}

TEST(Debugger, WatchesOnPortsAndARamBanksByteAndBreakpointsBySymbolOffset) {
    TempFolder folder;
    std::string cartridge = folder.File("debugging.cpr");
    WritePlain(cartridge, {Program("debugging")});
    std::map<std::string, unsigned> sym = ReadSymbols(ProgramSymbols("debugging"));
    HostRun run = Debug(folder, cartridge, {"--symbols", ProgramSymbols("debugging")},
                        "watch port &DF00\n"
                        "watch &C100-&C1FF\n"
                        "continue\n"
                        "continue\n"
                        "delete 1 2\n"
                        "break spin+3\n"
                        "continue\n"
                        "delete 3\n"
                        "watch TICKS r\n"
                        "continue\n"
                        "dis quirk 2\n"
                        "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Stop> stops = Stops(run.err);
    ASSERT_EQ(stops.size(), 5u) << run.err;
    EXPECT_EQ(stops[1].reasons[0],
              "watch 1: OUT &E3 to port &DF00 by " + Hex(sym["select"] + 3) + " (select+3)");
    EXPECT_EQ(stops[1].registers["BC"], 0xDF00u);
    EXPECT_EQ(stops[2].reasons[0], "watch 2: write &42 to &C123 (expansion RAM bank 3) by " +
                                       Hex(sym["start"] + 14) + " (start+14)");
    EXPECT_EQ(stops[2].registers["HL"], 0xC123u);
    EXPECT_EQ(stops[3].reasons[0], "breakpoint 3 at " + Hex(sym["spin"] + 3) + " (spin+3)");
    EXPECT_EQ(stops[3].registers["DE"], 0u);
    // The handler reads TICKS with LD HL,(TICKS), at irq+1.
    EXPECT_EQ(stops[4].reasons[0].rfind("watch 4: read &00 from " + Hex(sym["TICKS"]) +
                                            " (RAM) by " + Hex(sym["irq"] + 1) + " (irq+1)",
                                        0),
              0u)
        << stops[4].reasons[0];
    // z80ex's disassembler gives DD CB and FD CB instructions a fifth byte.
    EXPECT_NE(run.err.find("   " + Hex(sym["quirk"]) +
                           "  quirk            FD CB 02 46  BIT 0,(IY+&02)\n"
                           "   " +
                           Hex(sym["quirk"] + 4) + "  quirk+4          C9           RET\n"),
              std::string::npos)
        << run.err;
}

TEST(Debugger, MemReadsTheCartridgeThroughTheModuleButNeverABankSelectAddress) {
    TempFolder folder;
    std::string cartridge = folder.File("bankswitch.xpr");
    std::vector<Page> pages = {Program("bankswitch")};
    for (size_t p = 1; p < 4 * 32; ++p) pages.push_back(SignedPage(uint8_t(p)));
    WriteExtended(cartridge, pages);
    // Read in order, &3FF8-&3FFE would leave bank 1 current, whose page 0
    // holds 32 at &1000.
    HostRun run = Debug(folder, cartridge, {"--log", folder.File("log")},
                        "mem &37F8 16\n"
                        "mem &3FF8 7\n"
                        "mem &1000 1\n"
                        "mem &3FFF 2\n"
                        "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("&0000-&3FFF: cartridge page 0 (lower ROM on)\n"
                           "&37F8  00 00 00 00 00 00 00 00 -- -- -- -- -- -- -- --"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("&3FF8  -- -- -- -- -- -- --   "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("&1000  00   "), std::string::npos) << "not bank 0's page 0";
    EXPECT_NE(run.err.find("&3FFF  --   "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("&4000-&BFFF: RAM\n&4000  00   "), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(folder.File("log")).find("read"), std::string::npos)
        << "the debugger's reads reached the bus log";
}

TEST(Debugger, SymbolsFromSjasmplusAndPasmoTogether) {
    TempFolder folder;
    std::string cartridge = folder.File("debugging.cpr");
    WritePlain(cartridge, {Program("debugging")});
    std::map<std::string, unsigned> sym = ReadSymbols(ProgramSymbols("debugging"));
    // sjasmplus --sym: "name: EQU 0x0000ABCD", local labels after a dot; a
    // value beyond 16 bits is no address.
    std::string sjasm = folder.File("other.sym");
    std::ofstream(sjasm) << "main.spin: EQU 0x0000" << Hex(sym["spin"]).substr(1) << "\n"
                         << "far: EQU 0x00012345\n"
                         << "main.delay: equ 0x0000" << Hex(sym["delay"]).substr(1) << "\n";
    // Of two names for one address the first read stands: main.spin, not
    // pasmo's spin.
    HostRun run =
        Debug(folder, cartridge, {"--symbols", sjasm, "--symbols", ProgramSymbols("debugging")},
              "break main.spin\ncontinue\ndis main.delay 1\nbreak far\nbreak select\n"
              "quit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Stop> stops = Stops(run.err);
    ASSERT_EQ(stops.size(), 2u) << run.err;
    EXPECT_EQ(stops[1].registers["PC"], sym["spin"]);
    EXPECT_NE(stops[1].instruction.find("main.spin "), std::string::npos) << stops[1].instruction;
    EXPECT_NE(stops[1].instruction.find("; main.delay"), std::string::npos) << stops[1].instruction;
    EXPECT_NE(run.err.find("   " + Hex(sym["delay"]) + "  main.delay       C5 "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("no symbol \"far\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("breakpoint 2 at " + Hex(sym["select"]) + " (select)\n"),
              std::string::npos)
        << run.err;
}

TEST(Debugger, AWrongSymbolLineIsNamedWithItsNumber) {
    TempFolder folder;
    struct Case {
        std::string text;
        std::string said;  // after "FILE:"
    };
    const std::vector<Case> cases = {
        {"start EQU 0100H\nstart 0100H\n", "2: not a symbol (NAME EQU VALUE or NAME: EQU VALUE)"},
        {"; sjasmplus\n\nmain: EQU 0x0000XYZ\n", "3: \"0x0000XYZ\" is not a number"},
        {"a EQU 1\n1abc EQU 2\n", "2: \"1abc\" cannot be a symbol's name"},
        {"a+b: EQU 0x00000001\n", "1: \"a+b\" cannot be a symbol's name"},
    };
    for (const Case& c : cases) {
        std::string path = folder.File("wrong.sym");
        std::ofstream(path) << c.text;
        HostRun run = RunHost(folder, {"--demo", "--settings", folder.File("settings"), "--debug",
                                       "--symbols", path});
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_NE(run.err.find("duoslot-host: --symbols: " + path + ":" + c.said),
                  std::string::npos)
            << run.err;
    }
    HostRun run = RunHost(folder, {"--demo", "--settings", folder.File("settings"), "--debug",
                                   "--symbols", folder.File("none.sym")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(folder.File("none.sym") + ": No such file"), std::string::npos)
        << run.err;
    // A FIFO would hold the start forever.
    ASSERT_EQ(mkfifo(folder.File("fifo.sym").c_str(), 0600), 0);
    run = RunHost(folder, {"--demo", "--settings", folder.File("settings"), "--debug", "--symbols",
                           folder.File("fifo.sym")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(folder.File("fifo.sym") + ": not a regular file"), std::string::npos)
        << run.err;
}

// An extended cartridge whose page 0 is loop.asm (it prints "ready", then
// spins at &0100 with interrupts off).
std::string SpinningCartridge(const TempFolder& folder) {
    std::string path = folder.File("loop.xpr");
    std::vector<Page> pages = {Program("loop")};
    for (size_t p = 1; p < 32; ++p) pages.push_back(SignedPage(uint8_t(p)));
    WriteExtended(path, pages);
    return path;
}

TEST(Debugger, CtrlCStopsIntoThePromptAndTheStopSignalsStillEndTheRun) {
    TempFolder folder;
    std::string cartridge = SpinningCartridge(folder);
    std::vector<std::string> args = {
        "--cartridge", cartridge,   "--settings", folder.File("settings"),
        "--debug",     "--seconds", "100000"};
    {
        RunningHost host(folder, args, {}, true);
        host.Send("continue\n");
        ASSERT_TRUE(host.WaitFor("ready\n"));
        host.Signal(SIGINT);
        size_t at = 0;
        ASSERT_TRUE(host.WaitForError("stop: Ctrl-C\nPC=&0100 ", 0, 30, &at));
        // At the prompt a Ctrl-C only drops the line being typed, however
        // many come.
        host.Signal(SIGINT);
        host.Signal(SIGINT);
        host.Send("regs\n");
        ASSERT_TRUE(host.WaitForError("\nPC=&0100 ", at + 20));
        host.Send("quit\n");
        HostRun run = host.Wait();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("quit in the debugger"), std::string::npos) << run.err;
    }
    for (int signal : {SIGTERM, SIGHUP}) {
        RunningHost host(folder, args, {}, true);
        ASSERT_TRUE(host.WaitForError("stop: before the first instruction"));
        host.Signal(signal);  // waiting at the prompt
        HostRun run = host.Wait();
        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("stopped by SIG"), std::string::npos) << run.err;
    }
}

TEST(Debugger, TheEndOfTheCommandsQuits) {
    TempFolder folder;
    std::string cartridge = StarterCartridge(folder);
    HostRun run = Debug(folder, cartridge, {}, "# a script's comment\nstep 3");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Stop> stops = Stops(run.err);
    ASSERT_EQ(stops.size(), 2u) << run.err;
    EXPECT_EQ(stops[1].reasons[0], "3 steps");
    EXPECT_NE(run.err.find("end of the commands: quit"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("unknown command"), std::string::npos) << run.err;
}

// The screen cartridge waits a second in each mode: at the first wait the
// debugger's picture is the one --screenshot writes when quit ends the run
// there, and the one a run without the debugger shows meanwhile.
TEST(Debugger, AScreenshotAtAStopIsTheScreenAsItStands) {
    TempFolder folder;
    std::string cartridge = folder.File("screen.cpr");
    std::vector<uint8_t> bin = ReadBytes(DUOSLOT_SCREEN_BIN);
    bin.resize(kPageSize);
    WritePlain(cartridge, {bin});
    std::string bin_path = DUOSLOT_SCREEN_BIN;
    std::string symbols = bin_path.substr(0, bin_path.size() - 4) + ".sym";
    HostRun run =
        Debug(folder, cartridge, {"--symbols", symbols, "--screenshot", folder.File("end.png")},
              "break wait\ncontinue\nscreenshot " + folder.File("stop.png") + "\nscreenshot " +
                  folder.File("none/stop.png") + "\nquit\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("screenshot: " + folder.File("stop.png") + " written"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("screenshot: " + folder.File("none/stop.png")), std::string::npos)
        << run.err;
    std::vector<uint8_t> stop = ReadBytes(folder.File("stop.png"));
    ASSERT_GE(stop.size(), 24u);
    EXPECT_EQ(std::string(stop.begin() + 1, stop.begin() + 4), "PNG");
    auto big = [&](size_t at) {
        return unsigned(stop[at]) << 24 | unsigned(stop[at + 1]) << 16 |
               unsigned(stop[at + 2]) << 8 | stop[at + 3];
    };
    EXPECT_EQ(big(16), 640u);
    EXPECT_EQ(big(20), 400u);
    EXPECT_EQ(stop, ReadBytes(folder.File("end.png")));
    // Half a second in, without the debugger, the program waits in the same
    // place with the same screen: the debugger's machine follows the chips
    // as the plain one does.
    HostRun plain = RunHost(folder, {"--cartridge", cartridge, "--settings", folder.File("s2"),
                                     "--seconds", "0.5", "--screenshot", folder.File("plain.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(stop, ReadBytes(folder.File("plain.png")));
}

TEST(DumpExpansionRam, TheBanksAsTheProgramLeftThem) {
    TempFolder folder;
    std::string cartridge = StarterCartridge(folder);
    // The bus log keeps the ROM latches the dump puts back; without it a bus
    // of its own keeps them, in front of the module's or the screen's.
    for (const char* with : {"", "--log", "--screenshot"}) {
        std::vector<std::string> args = {"--cartridge",          cartridge,
                                         "--settings",           folder.File("settings"),
                                         "--dump-expansion-ram", folder.File("ram.bin")};
        if (*with != '\0') args.insert(args.end(), {with, folder.File("out")});
        HostRun run = RunHost(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> ram = ReadBytes(folder.File("ram.bin"));
        ASSERT_EQ(ram.size(), 512u * 1024);
        for (size_t i = 0; i < ram.size(); ++i) {
            uint8_t expected = i == 5 * 0x4000 ? 0xA5 : i == 6 * 0x4000 ? 0x5A : 0;
            ASSERT_EQ(ram[i], expected) << "byte " << i << " with " << with;
        }
    }
    HostRun run = RunHost(
        folder, {"--cartridge", folder.File("none.xpr"), "--settings", folder.File("settings2"),
                 "--dump-expansion-ram", folder.File("ram2.bin")});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(
        run.err.find("--dump-expansion-ram: " + folder.File("ram2.bin") + ": no cartridge went in"),
        std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace e2e
