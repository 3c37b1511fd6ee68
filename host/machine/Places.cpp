#include "host/machine/Places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

std::string ExecutableFolder() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = '\0';
    return FolderOf(self);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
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
    if (SameFile(folder.string(), DUOSLOT_BUILD_FOLDER)) return DUOSLOT_MODULE_PATH;
    std::filesystem::path installed = DUOSLOT_INSTALLED_MODULE;
    if (installed.is_relative()) installed = (folder / installed).lexically_normal();
    return installed.string();
}

}  // namespace machine
