#include "host/machine/Places.h"

#include <unistd.h>

#include <cstdlib>

namespace machine {

namespace {

const char kSettingsFile[] = "duoslot-host.settings";
const char kModuleFile[] = "Duoslot.cardbay";

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string Home() {
    return EnvOr("HOME", ".");
}

// Empty when the kernel does not say.
std::filesystem::path ExecutableFolder() {
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path() : self.parent_path();
}

}  // namespace

bool MakeFolders(const std::filesystem::path& folder, std::string* error) {
    std::error_code failed;
    if (folder.empty() || std::filesystem::create_directories(folder, failed) || !failed)
        return true;
    *error = folder.string() + ": " + failed.message();
    return false;
}

std::string DataFolder() {
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/duoslot";
}

std::string DefaultSettingsPath() {
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/duoslot/" + kSettingsFile;
}

// A module beside the program wins. The program in its build folder takes
// the module built with it; an installed one, the module installed with it
// (the path relative to its own folder, so the installed tree can move).
std::string DefaultModulePath() {
    std::filesystem::path folder = ExecutableFolder();
    if (folder.empty()) return DUOSLOT_MODULE_PATH;
    std::string beside = (folder / kModuleFile).string();
    if (access(beside.c_str(), R_OK) == 0) return beside;
    std::error_code gone;  // a build folder that is gone is not this one
    if (std::filesystem::equivalent(folder, DUOSLOT_BUILD_FOLDER, gone)) return DUOSLOT_MODULE_PATH;
    std::filesystem::path installed = DUOSLOT_INSTALLED_MODULE;
    if (installed.is_relative()) installed = (folder / installed).lexically_normal();
    return installed.string();
}

}  // namespace machine
