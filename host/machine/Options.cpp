/*
 * Turns the command line into a HostOptions, or into an exit status when the program should end at
 * once, and lays out the help text. Both work from the kHostOptions rows: ReadHostArguments builds
 * getopt_long's tables from them, and IdOf and RowOf translate between a row and the id
 * getopt_long hands back. The row's take function then stores the value straight into the options,
 * in command-line order, so a repeated option replaces its earlier value, except for symbols,
 * which add up. Conditions between two options are checked after the last one is read. When an
 * argument is refused, the options before it have already been stored.
 */
#include "host/machine/Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef DUOSLOT_VERSION
#error "DUOSLOT_VERSION is the project's version"
#endif

namespace machine {

namespace {

// Ends in an empty line, because HostUsage appends the first option row directly to it.
const char kUsageHead[] =
    "usage: duoslot-host [options]\n"
    "\n"
    "Runs a cartridge's Z80 code through the Duoslot module on a 4 MHz Z80\n"
    "machine with 64 KB of RAM and no firmware: the cartridge starts at &0000.\n"
    "\n";

// Begins with a line feed: each option row ends its own line, so this one makes the empty line
// between the last row and the text.
const char kUsageTail[] =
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

// --help's text of an option starts in this column, its label before it.
constexpr size_t kHelpColumn = 20;

// A number in [low, high]; whole says it must be an integer. What is wrong
// with the text, or "".
template <class Number>
std::string ReadNumber(const char* text, double low, double high, bool whole, Number* value) {
    // Built first because each of the three messages ends with it: 0 and 1e6 give " (0 to
    // 1000000)". The casts would drop a fraction, so bounds should be whole numbers.
    std::string range =
        " (" + std::to_string(int64_t(low)) + " to " + std::to_string(int64_t(high)) + ")";
    char* end = nullptr;
    // strtod sets errno on failure but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good number.
    errno = 0;
    double v = std::strtod(text, &end);
    // Refuses text with no number at its start, text with something after the number ("10s"), and
    // "nan", which strtod reads as valid. "inf" passes here and fails the range test.
    if (end == text || *end != '\0' || std::isnan(v)) return "is not a number" + range;
    if (errno == ERANGE || !(v >= low && v <= high)) return "is out of range" + range;
    // Judged by value, not spelling: for a rate, 4.41e4 passes and 44100.5 does not. Storing comes
    // after this last check, so the conversion to Number starts from a value within the bounds,
    // and refused text leaves *value untouched.
    if (whole && v != std::floor(v)) return "is not a whole number" + range;
    *value = Number(v);
    // An empty result means success; the take functions pass it on through *wrong, where
    // ReadHostArguments tests for it.
    return std::string();
}

using H = HostOptions;

}  // namespace

// A row's value and take must agree: with a null value, take receives a null pointer, so only rows
// that name a value may use v. The lambdas capture nothing, which is what lets them become plain
// function pointers. The help and version rows need no take, as ReadHostArguments returns before
// it would call one. Help texts are broken into lines by hand; HostUsage adds only the indent.
const HostOption kHostOptions[] = {
    {"cartridge", 0, "FILE",
     "insert FILE (.cpr or .xpr) through the chooser; without it\n"
     "the saved cartridge, and without that the demo cartridge",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->cartridge = v; }},
    {"demo", 0, nullptr,
     "insert the embedded demo cartridge (copied on first use to\n"
     "$XDG_DATA_HOME/duoslot/demo.xpr, where its flash is kept)",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->demo = true; }},
    {"seconds", 0, "S",
     "emulated time limit, 0 to 1000000 (default 60; DI then HALT\n"
     "ends sooner)",
     HostOption::kTake,
     [](const char* v, H* o, std::string* wrong) {
         *wrong = ReadNumber(v, 0, 1e6, false, &o->seconds);
     }},
    {"expect-halt", 0, nullptr, "exit with status 4 when the time limit comes before DI, HALT",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->expectHalt = true; }},
    {"wav", 0, "FILE",
     "write the audio as 16-bit stereo WAV (first output left;\n"
     "RF64 only where the time limit lets it pass 4 GiB), put in\n"
     "place when the run ends; - for standard output (the\n"
     "console text then goes to standard error)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->audio.wav = v; }},
    {"play", 0, nullptr,
     "play the audio live, paced to real time (SDL2; SDL_AUDIODRIVER\n"
     "chooses the driver); --wav may be given as well",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->audio.play = true; }},
    {"realtime", 0, nullptr, "pace the emulation to real time without playing", HostOption::kTake,
     [](const char*, H* o, std::string*) { o->audio.realtime = true; }},
    {"rate", 0, "HZ", "audio sample rate, 1000 to 192000 (default 44100)", HostOption::kTake,
     [](const char* v, H* o, std::string* wrong) {
         *wrong = ReadNumber(v, 1000, 192000, true, &o->audio.rate);
     }},
    {"raw-audio", 0, nullptr,
     "one point sample of the module per output sample, no\n"
     "filter (aliases); the default samples every generator tick\n"
     "and converts to the rate band-limited, without the DC",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->audio.raw = true; }},
    {"dump-ram", 0, "FILE", "write the machine's 64 KB of RAM at the end", HostOption::kTake,
     [](const char* v, H* o, std::string*) { o->dumpRam = v; }},
    {"dump-expansion-ram", 0, "FILE",
     "write the expansion's 512 KB of RAM at the end\n"
     "(its 32 banks in order, read through the module)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->dumpExpansionRam = v; }},
    {"screenshot", 0, "FILE",
     "write the screen as PNG at the end (Gate Array and CRTC\n"
     "as the program set them; 640 x 400 for 40 x 25 characters)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->screenshot = v; }},
    {"window", 0, nullptr,
     "show the screen live in a window, 50 times a second (SDL2;\n"
     "SDL_VIDEODRIVER chooses the driver); closing it ends the run",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->window = true; }},
    {"console", 0, "FILE",
     "write the program's console text (port &FBxx) to FILE\n"
     "instead of standard output",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->console = v; }},
    {"trace", 0, "FILE",
     "write the module's trace lines to FILE (- for standard\n"
     "error); without it they are not shown",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->trace = v; }},
    {"log", 0, "FILE",
     "write the bus events that reach the cartridge port, one a\n"
     "line: Gate Array ROM configuration and lower ROM page, ROM\n"
     "select, writes to &0000-&3FFF and &C000-&FFFF, reads of\n"
     "the top 2 KB of cartridge page 0 (bank selection)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->log = v; }},
    {"debug", 0, nullptr,
     "start stopped before the first instruction, at a prompt\n"
     "(commands from standard input; help lists them)",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->debug = true; }},
    {"symbols", 0, "FILE",
     "symbols for --debug: a pasmo symbol table or a sjasmplus\n"
     "--sym file (may be given more than once)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->symbols.push_back(v); }},
    {"settings", 0, "FILE",
     "settings file (default $XDG_CONFIG_HOME/duoslot/duoslot-host.settings)", HostOption::kTake,
     [](const char* v, H* o, std::string*) { o->settings = v; }},
    {"module", 0, "PATH",
     "the module (default: the Duoslot.cardbay installed or built\n"
     "with this program)",
     HostOption::kTake, [](const char* v, H* o, std::string*) { o->module = v; }},
    {"cursor", 0, nullptr, "report a cursor event to the module every frame (50 Hz)",
     HostOption::kTake, [](const char*, H* o, std::string*) { o->cursorEveryFrame = true; }},
    {"eject", 0, nullptr, "press the eject button after the run", HostOption::kTake,
     [](const char*, H* o, std::string*) { o->eject = true; }},
    {"help", 'h', nullptr, "show this text", HostOption::kHelp, nullptr},
    {"version", 0, nullptr, "show the version", HostOption::kVersion, nullptr},
};
// Other files see the array declared without a size, so they can't work out the count themselves.
const size_t kHostOptionCount = sizeof kHostOptions / sizeof kHostOptions[0];

std::string HostUsage() {
    std::string text = kUsageHead;
    for (size_t i = 0; i < kHostOptionCount; ++i) {
        const HostOption& o = kHostOptions[i];
        // The short form comes first when there is one, as in "-h, --help".
        std::string label = o.letter != 0 ? std::string("-") + o.letter + ", " : std::string();
        label += std::string("--") + o.name;
        if (o.value != nullptr) label += std::string(" ") + o.value;
        // The two leading spaces count towards the column. "--seconds S" has 11 characters, so 20
        // - 2 - 11 = 7 spaces follow and the text starts in column 20. "--dump-expansion-ram FILE"
        // has 25, so it gets the fixed two spaces and its first line starts further right.
        text += "  " + label;
        // A label too long for its column keeps two spaces before the text.
        text +=
            std::string(label.size() + 2 < kHelpColumn ? kHelpColumn - 2 - label.size() : 2, ' ');
        // Copied a character at a time so that every line feed inside the help text is followed by
        // the indent of the text column.
        for (const char* c = o.help; *c != '\0'; ++c) {
            text += *c;
            if (*c == '\n') text += std::string(kHelpColumn, ' ');
        }
        text += '\n';
    }
    return text + kUsageTail;
}

namespace {

// Returns the usage status so that a caller can report and leave in one statement.
int Bad(const std::string& what) {
    std::fprintf(stderr, "duoslot-host: %s\n(duoslot-host --help for the options)\n", what.c_str());
    return kExitUsage;
}

// getopt_long's id of a row: its letter, or a number past every letter.
int IdOf(size_t row) {
    // A char is below 256, so the two kinds of id can't meet: cartridge, row 0, gets 256, while
    // help gets 'h', which is 104. Sharing that id is what makes -h and --help the same row.
    return kHostOptions[row].letter != 0 ? kHostOptions[row].letter : int(256 + row);
}

// The reverse of IdOf. Null for an id that belongs to no row, such as getopt_long's '?' or an
// optopt of 0; a row must therefore not take '?' or ':' as its letter.
const HostOption* RowOf(int id) {
    for (size_t i = 0; i < kHostOptionCount; ++i)
        if (IdOf(i) == id) return &kHostOptions[i];
    return nullptr;
}

std::string Named(const HostOption& o) {
    return std::string("--") + o.name;
}

}  // namespace

// Stops at the first bad argument, or at the first help or version option, whatever follows it.
// getopt_long keeps its position in the global optind, so a second call in the same process goes
// on from there unless it is reset.
int ReadHostArguments(int argc, char** argv, HostOptions* options) {
    std::vector<option> list;
    // The leading ':' makes a missing value ':' rather than '?', so that it
    // can be named.
    std::string letters = ":";
    for (size_t i = 0; i < kHostOptionCount; ++i) {
        const HostOption& o = kHostOptions[i];
        // The null flag pointer makes getopt_long return the id itself instead of storing it
        // somewhere. The name is not copied; it points into the table, which outlives the list.
        list.push_back(
            {o.name, o.value != nullptr ? required_argument : no_argument, nullptr, IdOf(i)});
        if (o.letter != 0) letters += std::string(1, o.letter) + (o.value != nullptr ? ":" : "");
    }
    // getopt_long takes no count: it stops at this all-zero entry.
    list.push_back({nullptr, 0, nullptr, 0});
    // Keeps getopt_long from printing its own messages, so that an error is said once, by Bad.
    opterr = 0;
    int c;
    // getopt_long also accepts a long name cut short while it stays unambiguous, such as --sec for
    // --seconds.
    while ((c = getopt_long(argc, argv, letters.c_str(), list.data(), nullptr)) != -1) {
        if (c == ':') {
            // For a missing value optopt holds the option's id: a final --seconds gives 258, row
            // 2, and the message "--seconds needs a value (S)".
            const HostOption* o = RowOf(optopt);
            if (o == nullptr) return Bad("an option needs a value");
            return Bad(Named(*o) + " needs a value (" + o->value + ")");
        }
        const HostOption* o = RowOf(c);
        if (o == nullptr) {
            // getopt says what went wrong in optopt: the id of a long option
            // given a value it takes none of (--help=1 gives 'h', the id
            // --help shares with -h), the letter of an unknown short option
            // (also inside a cluster such as -xh), 0 for an unknown long
            // option. Only a long option's word begins with "--".
            const HostOption* given = RowOf(optopt);
            if (std::strncmp(argv[optind - 1], "--", 2) == 0 && given != nullptr)
                return Bad(Named(*given) + " takes no value");
            if (optopt != 0) return Bad(std::string("unknown option -") + char(optopt));
            return Bad(std::string("unknown option ") + argv[optind - 1]);
        }
        switch (o->kind) {
            case HostOption::kHelp:
                std::fputs(HostUsage().c_str(), stdout);
                // Output is buffered, so a full disk may show only at the flush; the status then
                // says that the text was not written.
                return std::fflush(stdout) == 0 ? 0 : kExitWriteFailed;
            case HostOption::kVersion:
                std::printf("duoslot-host %s\n", DUOSLOT_VERSION);
                return std::fflush(stdout) == 0 ? 0 : kExitWriteFailed;
            case HostOption::kTake:
                break;
        }
        // An empty file name would quietly mean "none" (or the default).
        if (o->value != nullptr && *optarg == '\0')
            return Bad(Named(*o) + " needs a value (" + o->value + "), not \"\"");
        // Fresh for each option, since a take function that finds nothing wrong may leave it
        // alone.
        std::string wrong;
        o->take(o->value != nullptr ? optarg : nullptr, options, &wrong);
        // Reads, for example, "--seconds abc is not a number (0 to 1000000)". The message uses
        // optarg, so only a row with a value may set wrong.
        if (!wrong.empty()) return Bad(Named(*o) + " " + optarg + " " + wrong);
    }
    // By default glibc's getopt_long moves words that are no options to the end, so they are found
    // here, after the options have been read.
    if (optind < argc) return Bad(std::string("unexpected argument ") + argv[optind]);
    // Tested after the loop so that the order of the two options doesn't matter.
    if (options->demo && !options->cartridge.empty())
        return Bad("--demo and --cartridge exclude each other");
    if (!options->symbols.empty() && !options->debug) return Bad("--symbols is for --debug");
    return kRunHost;
}

}  // namespace machine
