// duoslot-host: the reference host. Runs a cartridge's Z80 code through the
// Duoslot module on an emulated 4 MHz Z80 machine.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/machine/Host.h"

#ifndef DUOSLOT_VERSION
#error "DUOSLOT_VERSION is the project's version"
#endif

namespace {

const char kUsage[] =
    "usage: duoslot-host [options]\n"
    "\n"
    "Runs a cartridge's Z80 code through the Duoslot module on a 4 MHz Z80\n"
    "machine with 64 KB of RAM and no firmware: the cartridge starts at &0000.\n"
    "\n"
    "  --cartridge FILE  insert FILE (.cpr or .xpr) through the chooser; without it\n"
    "                    the saved cartridge, and without that the demo cartridge\n"
    "  --demo            insert the embedded demo cartridge (copied on first use to\n"
    "                    $XDG_DATA_HOME/duoslot/demo.xpr, where its flash is kept)\n"
    "  --seconds S       emulated time limit, 0 to 1000000 (default 60; DI then HALT\n"
    "                    ends sooner)\n"
    "  --expect-halt     exit with status 4 when the time limit comes before DI, HALT\n"
    "  --wav FILE        write the audio as 16-bit stereo WAV (first output left;\n"
    "                    RF64 only where the time limit lets it pass 4 GiB), put in\n"
    "                    place when the run ends; - for standard output (the\n"
    "                    console text then goes to standard error)\n"
    "  --play            play the audio live, paced to real time (SDL2; SDL_AUDIODRIVER\n"
    "                    chooses the driver); --wav may be given as well\n"
    "  --realtime        pace the emulation to real time without playing\n"
    "  --rate HZ         audio sample rate, 1000 to 192000 (default 44100)\n"
    "  --raw-audio       one point sample of the module per output sample, no\n"
    "                    filter (aliases); the default samples every generator tick\n"
    "                    and converts to the rate band-limited, without the DC\n"
    "  --dump-ram FILE   write the machine's 64 KB of RAM at the end\n"
    "  --dump-expansion-ram FILE  write the expansion's 512 KB of RAM at the end\n"
    "                    (its 32 banks in order, read through the module)\n"
    "  --screenshot FILE write the screen as PNG at the end (Gate Array and CRTC\n"
    "                    as the program set them; 640 x 400 for 40 x 25 characters)\n"
    "  --window          show the screen live in a window, 50 times a second (SDL2;\n"
    "                    SDL_VIDEODRIVER chooses the driver); closing it ends the run\n"
    "  --console FILE    write the program's console text (port &FBxx) to FILE\n"
    "                    instead of standard output\n"
    "  --trace FILE      write the module's trace lines to FILE (- for standard\n"
    "                    error); without it they are not shown\n"
    "  --log FILE        write the bus events that reach the cartridge port, one a\n"
    "                    line: Gate Array ROM configuration and lower ROM page, ROM\n"
    "                    select, writes to &0000-&3FFF and &C000-&FFFF, reads of\n"
    "                    the top 2 KB of cartridge page 0 (bank selection)\n"
    "  --debug           start stopped before the first instruction, at a prompt\n"
    "                    (commands from standard input; help lists them)\n"
    "  --symbols FILE    symbols for --debug: a pasmo symbol table or a sjasmplus\n"
    "                    --sym file (may be given more than once)\n"
    "  --settings FILE   settings file (default $XDG_CONFIG_HOME/duoslot/duoslot-host.settings)\n"
    "  --module PATH     the module (default: the Duoslot.cardbay installed or built\n"
    "                    with this program)\n"
    "  --cursor          report a cursor event to the module every frame (50 Hz)\n"
    "  --eject           press the eject button after the run\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "Standard output carries the console text; standard error the summary (the\n"
    "cartridge, how the run ended, times, signals, audio, screen, alerts) and any\n"
    "error, and on a terminal a progress line while the run goes on.\n"
    "SIGINT, SIGTERM, SIGHUP and the time limit end a run as DI then HALT does:\n"
    "the settings are saved, the cartridge is ejected (a changed one is saved)\n"
    "and the files are finished. A second SIGINT or SIGTERM ends at once.\n"
    "\n"
    "Exit status:\n"
    "  0      the run ended (DI then HALT, or the time limit)\n"
    "  1      the cartridge could not be loaded\n"
    "  2      bad arguments, or a module that cannot be loaded\n"
    "  3      an output could not be written or played: the audio file or device,\n"
    "         the RAM dump, the screenshot, the window, the console file, the trace,\n"
    "         the log, the settings, or the cartridge's save\n"
    "  4      --expect-halt, and the time limit came first\n"
    "  128+N  stopped by signal N (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP)\n"
    "A signal's status wins over 3 and 4, and 3 over 1 and 4.\n";

enum OptionId {
    kCartridge = 256,
    kSeconds,
    kWav,
    kRate,
    kDumpRam,
    kSettings,
    kModule,
    kConsole,
    kTrace,
    kLog,
    kCursor,
    kEject,
    kDemo,
    kExpectHalt,
    kPlay,
    kRealtime,
    kRawAudio,
    kDumpExpansionRam,
    kDebug,
    kSymbols,
    kScreenshot,
    kWindow,
    kHelp = 'h',
    kVersion = 512,
};

struct OptionText {
    int id;
    const char* name;
    const char* value;  // what its value is, for an error
};

const OptionText kOptionTexts[] = {
    {kCartridge, "--cartridge", "FILE"},
    {kSeconds, "--seconds", "S"},
    {kWav, "--wav", "FILE"},
    {kRate, "--rate", "HZ"},
    {kDumpRam, "--dump-ram", "FILE"},
    {kSettings, "--settings", "FILE"},
    {kModule, "--module", "PATH"},
    {kConsole, "--console", "FILE"},
    {kTrace, "--trace", "FILE"},
    {kLog, "--log", "FILE"},
    {kDumpExpansionRam, "--dump-expansion-ram", "FILE"},
    {kSymbols, "--symbols", "FILE"},
    {kScreenshot, "--screenshot", "FILE"},
};

int Bad(const std::string& what) {
    std::fprintf(stderr, "duoslot-host: %s\n(duoslot-host --help for the options)\n", what.c_str());
    return machine::kExitUsage;
}

int MissingValue(int id) {
    for (const OptionText& o : kOptionTexts)
        if (o.id == id) return Bad(std::string(o.name) + " needs a value (" + o.value + ")");
    return Bad("an option needs a value");
}

// A number in [low, high]; whole says it must be an integer. An empty
// result, or what is wrong with the text.
std::string ParseNumber(const char* option, const char* text, double low, double high, bool whole,
                        double* value) {
    std::string range =
        " (" + std::to_string(int64_t(low)) + " to " + std::to_string(int64_t(high)) + ")";
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    std::string given = std::string(option) + " " + text;
    if (end == text || *end != '\0' || std::isnan(v)) return given + " is not a number" + range;
    if (errno == ERANGE || !(v >= low && v <= high)) return given + " is out of range" + range;
    if (whole && v != std::floor(v)) return given + " is not a whole number" + range;
    *value = v;
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    static const option kOptions[] = {
        {"cartridge", required_argument, nullptr, kCartridge},
        {"seconds", required_argument, nullptr, kSeconds},
        {"wav", required_argument, nullptr, kWav},
        {"rate", required_argument, nullptr, kRate},
        {"dump-ram", required_argument, nullptr, kDumpRam},
        {"settings", required_argument, nullptr, kSettings},
        {"module", required_argument, nullptr, kModule},
        {"console", required_argument, nullptr, kConsole},
        {"trace", required_argument, nullptr, kTrace},
        {"log", required_argument, nullptr, kLog},
        {"cursor", no_argument, nullptr, kCursor},
        {"eject", no_argument, nullptr, kEject},
        {"demo", no_argument, nullptr, kDemo},
        {"expect-halt", no_argument, nullptr, kExpectHalt},
        {"play", no_argument, nullptr, kPlay},
        {"realtime", no_argument, nullptr, kRealtime},
        {"raw-audio", no_argument, nullptr, kRawAudio},
        {"dump-expansion-ram", required_argument, nullptr, kDumpExpansionRam},
        {"debug", no_argument, nullptr, kDebug},
        {"symbols", required_argument, nullptr, kSymbols},
        {"screenshot", required_argument, nullptr, kScreenshot},
        {"window", no_argument, nullptr, kWindow},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    machine::HostOptions options;
    opterr = 0;
    int c;
    // The leading ':' makes a missing value ':' rather than '?', so that it
    // can be named.
    while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
        double v = 0;
        std::string wrong;
        // An empty file name would quietly mean "none" (or the default).
        for (const OptionText& o : kOptionTexts)
            if (o.id == c && *optarg == '\0')
                return Bad(std::string(o.name) + " needs a value (" + o.value + "), not \"\"");
        switch (c) {
            case kCartridge:
                options.cartridge = optarg;
                break;
            case kSeconds:
                wrong = ParseNumber("--seconds", optarg, 0, 1e6, false, &v);
                if (!wrong.empty()) return Bad(wrong);
                options.seconds = v;
                break;
            case kRate:
                wrong = ParseNumber("--rate", optarg, 1000, 192000, true, &v);
                if (!wrong.empty()) return Bad(wrong);
                options.audio.rate = uint32_t(v);
                break;
            case kWav:
                options.audio.wav = optarg;
                break;
            case kDumpRam:
                options.dumpRam = optarg;
                break;
            case kSettings:
                options.settings = optarg;
                break;
            case kModule:
                options.module = optarg;
                break;
            case kConsole:
                options.console = optarg;
                break;
            case kTrace:
                options.trace = optarg;
                break;
            case kLog:
                options.log = optarg;
                break;
            case kCursor:
                options.cursorEveryFrame = true;
                break;
            case kEject:
                options.eject = true;
                break;
            case kDemo:
                options.demo = true;
                break;
            case kExpectHalt:
                options.expectHalt = true;
                break;
            case kPlay:
                options.audio.play = true;
                break;
            case kRealtime:
                options.audio.realtime = true;
                break;
            case kRawAudio:
                options.audio.raw = true;
                break;
            case kScreenshot:
                options.screenshot = optarg;
                break;
            case kWindow:
                options.window = true;
                break;
            case kDumpExpansionRam:
                options.dumpExpansionRam = optarg;
                break;
            case kDebug:
                options.debug = true;
                break;
            case kSymbols:
                options.symbols.push_back(optarg);
                break;
            case kHelp:
                std::fputs(kUsage, stdout);
                return std::fflush(stdout) == 0 ? 0 : machine::kExitWriteFailed;
            case kVersion:
                std::printf("duoslot-host %s\n", DUOSLOT_VERSION);
                return std::fflush(stdout) == 0 ? 0 : machine::kExitWriteFailed;
            case ':':
                return MissingValue(optopt);
            default:
                // getopt says what went wrong in optopt: the id of a long
                // option given a value it takes none of (--help=1 gives
                // 'h', the id --help shares with -h), the letter of an
                // unknown short option (also inside a cluster such as -xh),
                // 0 for an unknown long option. Only a long option's word
                // begins with "--".
                if (std::strncmp(argv[optind - 1], "--", 2) == 0 && optopt != 0) {
                    for (const option* o = kOptions; o->name != nullptr; ++o)
                        if (o->val == optopt)
                            return Bad(std::string("--") + o->name + " takes no value");
                }
                if (optopt != 0) return Bad(std::string("unknown option -") + char(optopt));
                return Bad(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (optind < argc) return Bad(std::string("unexpected argument ") + argv[optind]);
    if (options.demo && !options.cartridge.empty())
        return Bad("--demo and --cartridge exclude each other");
    if (!options.symbols.empty() && !options.debug) return Bad("--symbols is for --debug");
    return machine::RunHost(options);
}
