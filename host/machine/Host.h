// duoslot-host as a whole: loads the module, places its preferences view in
// a window, inserts the cartridge through the chooser as a user would, runs
// the Z80 machine on its own thread under the host's mutex, writes the audio
// and the RAM dump, keeps the settings between runs and reports to standard
// error. The console text goes to standard output; the module's trace lines,
// which it prints on the process's standard output, go where --trace says.
#ifndef DUOSLOT_HOST_MACHINE_HOST_H
#define DUOSLOT_HOST_MACHINE_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/Audio.h"

namespace machine {

// The exit statuses. Where several apply, a signal's wins over
// kExitWriteFailed, which wins over kExitNoCartridge and kExitNoHalt.
enum HostExit : int {
    kExitOk = 0,           // the run ended: DI then HALT, or the time limit
    kExitNoCartridge = 1,  // the cartridge could not be loaded (its alert was printed)
    kExitUsage = 2,        // bad arguments, or the module cannot be loaded
    kExitWriteFailed = 3,  // an output could not be written, the cartridge's save included
    kExitNoHalt = 4,       // --expect-halt, and the time limit came first
    kExitSignal = 128,     // plus the number of the signal that stopped the run
};

struct HostOptions {
    std::string cartridge;         // empty: the saved setting, else the demo
    double seconds = 60;           // emulated time limit; the program may end sooner
    AudioOptions audio;            // the WAV file, live playback, pacing
    std::string dumpRam;           // empty: no dump
    std::string dumpExpansionRam;  // empty: no dump of the expansion's 512 KB
    std::string settings;          // empty: the user's settings file
    std::string module;            // empty: DefaultModulePath() of Places.h
    std::string console;           // empty: console text to standard output
    std::string trace;       // empty: the module's trace lines are dropped; "-": standard error
    std::string log;         // empty: no bus log
    std::string screenshot;  // empty: no picture of the screen at the end
    bool window = false;     // the screen live in a window
    bool cursorEveryFrame = false;
    bool eject = false;                // press the eject button after the run
    bool demo = false;                 // insert the demo, whatever was saved
    bool expectHalt = false;           // the time limit ends the run with kExitNoHalt
    bool debug = false;                // the debugger's prompt, from before the first instruction
    std::vector<std::string> symbols;  // the debugger's symbol files
};

// Runs the host; the result is the process's exit status.
int RunHost(const HostOptions& options);

}  // namespace machine

#endif
