// Arbitrary bytes as a catalogue file, read as the stand-in's BCatalog reads
// one. The sanitizers report any stray access or leak; an archive that reads
// must hold what the reader promises.
#include <cstdint>

#include "catalog/CatalogArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    catalogs::CatalogArchive archive;
    if (!catalogs::ReadCatalogArchive(data, size, &archive)) return 0;
    uint32_t sum = 0;
    for (const auto& entry : archive.entries) sum += entry.first.hash;
    if (!archive.entries.empty() && sum != archive.fingerprint) __builtin_trap();
    return 0;
}
