// cprtool extract: each page the file holds, as the loader keeps it, in a
// file of its own.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "files/SafeWrite.h"
#include "tools/cprtool/Common.h"

namespace cprtool {

namespace {

// A page file goes where an image would, through the safe-write helper, so a
// failed write leaves what stood there.
int WritePageFile(const std::string& outPath, const uint8_t* page) {
    if (files::WriteFileSafely(outPath.c_str(), page, kPageSize)) return 0;
    return Fail("cannot write " + outPath + ": " + strerror(errno));
}

}  // namespace

int Extract(const std::string& inPath, const std::string& folder) {
    int status = 0;
    CartridgeImageData* cartridge = LoadOrExplain(inPath, &status);
    if (!cartridge) return status;
    struct stat found;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        status = Fail("cannot create " + folder + ": " + strerror(errno));
    } else if (stat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode)) {
        status = Fail(folder + ": not a folder");
    }
    uint32_t count = cartridge->bankCount * kPagesPerBank;
    // Names as wide as the highest page number's, so that they sort.
    int width = 2;
    for (uint32_t j = 0; j < count; ++j) {
        if (cartridge->ownPages[j]) width = std::max(width, static_cast<int>(Number(j).size()));
    }
    for (uint32_t j = 0; j < count && status == 0; ++j) {
        if (!cartridge->ownPages[j]) continue;
        char name[32];
        snprintf(name, sizeof name, "/page-%0*" PRIu32 ".bin", width, j);
        status = WritePageFile(folder + name, cartridge->ownPages[j]);
    }
    FreeCPR(cartridge);
    return status;
}

}  // namespace cprtool
