// duoslot-host: the reference host. Runs a cartridge's Z80 code through the
// Duoslot module on an emulated 4 MHz Z80 machine.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/machine/Host.h"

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
    "  --seconds S       emulated time limit (default 60; DI then HALT ends sooner)\n"
    "  --wav FILE        write the audio as 16-bit stereo WAV (first output left;\n"
    "                    RF64 past 4 GiB), put in place when the run ends\n"
    "  --play            play the audio live, paced to real time (SDL2; SDL_AUDIODRIVER\n"
    "                    chooses the driver); --wav may be given as well\n"
    "  --realtime        pace the emulation to real time without playing\n"
    "  --rate HZ         audio sample rate (default 44100)\n"
    "  --raw-audio       one point sample of the module per output sample, no\n"
    "                    filter (aliases); the default samples every generator tick\n"
    "                    and converts to the rate band-limited, without the DC\n"
    "  --dump-ram FILE   write the machine's 64 KB of RAM at the end\n"
    "  --settings FILE   settings file (default $XDG_CONFIG_HOME/duoslot/duoslot-host.settings)\n"
    "  --module PATH     the module (default: Duoslot.cardbay built beside the host)\n"
    "  --console FILE    write the program's console text (port &FBxx) to FILE\n"
    "                    instead of standard error\n"
    "  --cursor          report a cursor event to the module every frame (50 Hz)\n"
    "  --eject           press the eject button after the run\n"
    "  --help            show this text\n"
    "\n"
    "Standard output carries the module's trace lines; the console text and the\n"
    "summary (cartridge, times, signals, audio, alerts) go to standard error.\n"
    "Exit status: 0 normal, 1 the cartridge could not be loaded, 2 bad arguments,\n"
    "a module that cannot be loaded, or audio that cannot be written or played.\n";

bool ParseNumber(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

int Bad(const char* what, const char* value) {
    std::fprintf(stderr, "duoslot-host: bad %s: %s\n(duoslot-host --help for the options)\n", what,
                 value);
    return machine::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    enum {
        kCartridge = 256,
        kSeconds,
        kWav,
        kRate,
        kDumpRam,
        kSettings,
        kModule,
        kConsole,
        kCursor,
        kEject,
        kHelp,
        kDemo,
        kPlay,
        kRealtime,
        kRawAudio
    };
    static const option kOptions[] = {
        {"cartridge", required_argument, nullptr, kCartridge},
        {"seconds", required_argument, nullptr, kSeconds},
        {"wav", required_argument, nullptr, kWav},
        {"rate", required_argument, nullptr, kRate},
        {"dump-ram", required_argument, nullptr, kDumpRam},
        {"settings", required_argument, nullptr, kSettings},
        {"module", required_argument, nullptr, kModule},
        {"console", required_argument, nullptr, kConsole},
        {"cursor", no_argument, nullptr, kCursor},
        {"eject", no_argument, nullptr, kEject},
        {"help", no_argument, nullptr, kHelp},
        {"demo", no_argument, nullptr, kDemo},
        {"play", no_argument, nullptr, kPlay},
        {"realtime", no_argument, nullptr, kRealtime},
        {"raw-audio", no_argument, nullptr, kRawAudio},
        {nullptr, 0, nullptr, 0},
    };
    machine::HostOptions options;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        double v;
        switch (c) {
            case kCartridge:
                if (*optarg == '\0') return Bad("cartridge", "(empty)");
                options.cartridge = optarg;
                break;
            case kSeconds:
                if (!ParseNumber(optarg, 0, 1e6, &v)) return Bad("number of seconds", optarg);
                options.seconds = v;
                break;
            case kWav:
                if (*optarg == '\0') return Bad("WAV file", "(empty)");
                options.audio.wav = optarg;
                break;
            case kRate:
                if (!ParseNumber(optarg, 1000, 192000, &v) || v != double(uint32_t(v)))
                    return Bad("rate (1000 to 192000 Hz)", optarg);
                options.audio.rate = uint32_t(v);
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
            case kCursor:
                options.cursorEveryFrame = true;
                break;
            case kEject:
                options.eject = true;
                break;
            case kDemo:
                options.demo = true;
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
            case kHelp:
                std::fputs(kUsage, stdout);
                return 0;
            default:
                return Bad("option", optind > 0 && optind <= argc ? argv[optind - 1] : "?");
        }
    }
    if (optind < argc) return Bad("argument", argv[optind]);
    return machine::RunHost(options);
}
