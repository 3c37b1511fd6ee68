// duoslot-host as a whole: loads the module, places its preferences view in
// a window, inserts the cartridge through the chooser as a user would, runs
// the Z80 machine on its own thread under the host's mutex, writes the audio
// and the RAM dump, keeps the settings between runs and reports to standard
// error. The module's trace lines keep standard output.
#ifndef DUOSLOT_HOST_MACHINE_HOST_H
#define DUOSLOT_HOST_MACHINE_HOST_H

#include <cstdint>
#include <string>

#include "host/machine/Audio.h"

namespace machine {

enum HostExit : int {
    kExitOk = 0,
    kExitNoCartridge = 1,  // the cartridge could not be loaded (its alert was printed)
    kExitUsage = 2,        // bad arguments, or the module cannot be loaded
};

struct HostOptions {
    std::string cartridge;  // empty: the saved setting, else the demo
    double seconds = 60;    // emulated time limit; the program may end sooner
    AudioOptions audio;     // the WAV file, live playback, pacing
    std::string dumpRam;    // empty: no dump
    std::string settings;   // empty: the user's settings file
    std::string module;     // empty: Duoslot.cardbay beside the executable
    std::string console;    // empty: console text to standard error
    bool cursorEveryFrame = false;
    bool eject = false;  // press the eject button after the run
    bool demo = false;   // insert the demo, whatever was saved
};

// Runs the host; the result is the process's exit status.
int RunHost(const HostOptions& options);

// Where files live when the options name none.
std::string DefaultSettingsPath();
std::string DefaultModulePath();
std::string DataFolder();

// Copies the embedded demo cartridge into the user's data folder unless it
// is there already (so its flash changes persist); *path is its place.
bool InstallDemo(std::string* path, std::string* error);

}  // namespace machine

#endif
