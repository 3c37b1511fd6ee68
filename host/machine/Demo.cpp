#include "host/machine/Demo.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "files/WholeFile.h"
#include "host/machine/Messages.h"
#include "host/machine/Outputs.h"
#include "host/machine/Places.h"

extern "C" const unsigned char duoslot_demo_start[];
extern "C" const unsigned char duoslot_demo_end[];

namespace machine {

namespace {

const char kDemoFile[] = "demo.xpr";
// Which build of the demo the copy beside it was made from.
const char kDemoBuildFile[] = "demo.build";

// The demo built in, named by a 64-bit FNV-1a hash of its bytes.
std::string DemoBuild() {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const unsigned char* p = duoslot_demo_start; p != duoslot_demo_end; ++p)
        hash = (hash ^ *p) * 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)hash);
    return text;
}

// A file of at most limit bytes; empty when it cannot be read or is larger.
std::string ReadSmallFile(const std::string& path, size_t limit) {
    std::string contents;
    return files::ReadWholeFile(path.c_str(), limit, &contents) ? contents : std::string();
}

}  // namespace

bool InstallDemo(std::string* path, std::string* note, std::string* error) {
    std::string folder = DataFolder();
    *path = folder + "/" + kDemoFile;
    note->clear();
    const std::string stampPath = folder + "/" + kDemoBuildFile;
    const std::string build = DemoBuild() + "\n";
    const std::string built(reinterpret_cast<const char*>(duoslot_demo_start),
                            size_t(duoslot_demo_end - duoslot_demo_start));
    if (access(path->c_str(), F_OK) == 0) {
        std::string stamp = ReadSmallFile(stampPath, 64);
        if (stamp == build) return true;
        // A copy made before the stamp was kept, and never run since.
        if (stamp.empty() && ReadSmallFile(*path, built.size()) == built) {
            WriteFile(stampPath, build.data(), build.size(), false, error);
            return true;
        }
        *note = "the demo cartridge " + *path +
                " was copied from another build of the demo than this program's, and runs as it "
                "is; to start again from this program's demo, remove it: rm " +
                ShellWord(*path);
        return true;
    }
    if (!MakeFolders(folder, error)) return false;
    return WriteFile(*path, built.data(), built.size(), false, error) &&
           WriteFile(stampPath, build.data(), build.size(), false, error);
}

}  // namespace machine
