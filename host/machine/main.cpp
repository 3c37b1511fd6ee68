// duoslot-host: the reference host. Runs a cartridge's Z80 code through the
// Duoslot module on an emulated 4 MHz Z80 machine.
#include "host/machine/Host.h"
#include "host/machine/Options.h"

int main(int argc, char** argv) {
    machine::HostOptions options;
    int status = machine::ReadHostArguments(argc, argv, &options);
    return status == machine::kRunHost ? machine::RunHost(options) : status;
}
