// The demo cartridge built into duoslot-host (DemoData.cpp), and its copy
// in the user's data folder, where what it writes to its flash is kept.
#ifndef DUOSLOT_HOST_MACHINE_DEMO_H
#define DUOSLOT_HOST_MACHINE_DEMO_H

#include <string>

namespace machine {

// Copies the embedded demo cartridge into the user's data folder unless it
// is there already (so its flash changes persist); *path is its place. A
// copy that came from another build of the demo than the one built in is
// kept, and *note says so and how to start again from this one's (empty
// when there is nothing to say).
bool InstallDemo(std::string* path, std::string* note, std::string* error);

}  // namespace machine

#endif
