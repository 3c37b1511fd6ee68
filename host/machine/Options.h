// duoslot-host's command line. Every option is one row of a table, and
// getopt_long's list, --help and the errors that name an option are all
// made from it; a test holds the manual page's options to the same rows.
#ifndef DUOSLOT_HOST_MACHINE_OPTIONS_H
#define DUOSLOT_HOST_MACHINE_OPTIONS_H

#include <cstddef>
#include <string>

#include "host/machine/Host.h"

namespace machine {

struct HostOption {
    enum Kind {
        kTake,     // take goes on with the arguments
        kHelp,     // --help's text on standard output, and the program ends
        kVersion,  // the version on standard output, and the program ends
    };
    const char* name;   // the long form, without its "--"
    char letter;        // the short form, or 0
    const char* value;  // what its value is ("FILE", "S"), or null for none
    // --help's text: a line feed starts a line that is indented under the
    // first.
    const char* help;
    Kind kind;
    // kTake's: takes the value (null for none) into *options, or sets
    // *wrong to what is wrong with it ("is out of range (0 to 1000000)").
    void (*take)(const char* value, HostOptions* options, std::string* wrong);
};

// The rows, in --help's order.
extern const HostOption kHostOptions[];
extern const size_t kHostOptionCount;

// The whole of --help.
std::string HostUsage();

// What ReadHostArguments returns when the arguments ask for a run.
constexpr int kRunHost = -1;

// Reads the arguments into *options: kRunHost, or the exit status when the
// program ends here (0 after --help or --version, kExitUsage for a bad
// argument, said on standard error).
int ReadHostArguments(int argc, char** argv, HostOptions* options);

}  // namespace machine

#endif
