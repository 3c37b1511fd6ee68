// Where duoslot-host's files live when its options name none: the settings,
// the copy of the demo cartridge, the module.
#ifndef DUOSLOT_HOST_MACHINE_PLACES_H
#define DUOSLOT_HOST_MACHINE_PLACES_H

#include <filesystem>
#include <string>

namespace machine {

// $XDG_CONFIG_HOME/duoslot/duoslot-host.settings, else below ~/.config.
std::string DefaultSettingsPath();
// A Duoslot.cardbay beside the program, else the module built with it
// while it runs from its build folder, else the one installed with it.
std::string DefaultModulePath();
// $XDG_DATA_HOME/duoslot, else below ~/.local/share.
std::string DataFolder();

// Makes folder and the folders above it that are missing; an empty path
// is the current folder, there already. False with *error beginning with
// folder.
bool MakeFolders(const std::filesystem::path& folder, std::string* error);

}  // namespace machine

#endif
