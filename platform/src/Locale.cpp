// The locale kit's catalogues, found and read as the platform finds and
// reads them.
//
// On the platform every image links its own hidden GetCatalog (from
// liblocalestub.a) with a static BCatalog of its own; the roster finds the
// image that holds that catalogue, reads the image's signature from its
// resources, and DefaultCatalog looks for
//   <image's folder>/locale/catalogs/<signature>/<language>.catalog
// and then for the same path under the user's and the system's data
// folders, taking the first file that reads as a catalogue (the signature
// without its supertype: "x-vnd.duoslot-cardbay").
//
// Here too every image that wants its catalogue, the module included, links
// the stand-in's stub (CatalogStub.cpp), which calls _GetCatalog with the
// image's own catalogue; the image is found by that catalogue's address. The
// signature comes from the image's ELF note (StandIn.h);
// $XDG_DATA_HOME and $XDG_DATA_DIRS stand for the data folders; the
// language is the first two letters of LANGUAGE, LC_ALL, LC_MESSAGES or
// LANG, the first of them that is set.
#include <Catalog.h>
#include <LocaleRoster.h>
#include <StandIn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "files/WholeFile.h"
#include "platform/src/CatalogArchive.h"

namespace {

constexpr int32 kInitOnceInitialized = -4;  // INIT_ONCE_INITIALIZED
const char kSignatureNoteName[] = "BEOS:APP_SIG";

std::atomic<int32> sCatalogRequests{0};
// Held while a catalogue is found and loaded.
std::mutex sCatalogLock;

// A loaded image: the file it was loaded from and the signature it states.
struct Image {
    bool found = false;
    std::string path;
    std::string signature;
};

size_t RoundUp(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::string SignatureInNotes(const uint8_t* notes, size_t size, size_t alignment) {
    constexpr size_t kNoteHeader = 12;
    while (size >= kNoteHeader) {
        uint32 nameSize, descriptionSize, type;
        memcpy(&nameSize, notes, 4);
        memcpy(&descriptionSize, notes + 4, 4);
        memcpy(&type, notes + 8, 4);
        notes += kNoteHeader;
        size -= kNoteHeader;
        size_t nameRoom = RoundUp(nameSize, alignment);
        if (nameRoom < nameSize || nameRoom > size) break;
        const uint8_t* name = notes;
        notes += nameRoom;
        size -= nameRoom;
        size_t descriptionRoom = RoundUp(descriptionSize, alignment);
        if (descriptionRoom < descriptionSize || descriptionRoom > size) break;
        const uint8_t* description = notes;
        notes += descriptionRoom;
        size -= descriptionRoom;
        if (type == standin::kSignatureNoteType && nameSize == sizeof kSignatureNoteName &&
            memcmp(name, kSignatureNoteName, nameSize) == 0) {
            const void* nul = memchr(description, '\0', descriptionSize);
            if (nul != nullptr)
                return std::string(reinterpret_cast<const char*>(description),
                                   static_cast<const uint8_t*>(nul) - description);
        }
    }
    return "";
}

struct ImageSearch {
    uintptr_t address;
    Image* image;
};

int MatchImage(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ImageSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = segment.p_type == PT_LOAD && search->address >= start &&
                search->address - start < segment.p_memsz;
    }
    if (!holds) return 0;
    Image* image = search->image;
    image->found = true;
    image->path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    for (int i = 0; i < info->dlpi_phnum && image->signature.empty(); ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        image->signature =
            SignatureInNotes(reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr),
                             segment.p_memsz, segment.p_align == 8 ? 8 : 4);
    }
    return 1;
}

Image ImageHolding(uintptr_t address) {
    Image image;
    ImageSearch search{address, &image};
    dl_iterate_phdr(MatchImage, &search);
    if (image.found && image.path.empty()) {  // the program itself
        char self[4096];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) image.path.assign(self, size_t(length));
    }
    return image;
}

// "de" of "de_CH.UTF-8"; LANGUAGE lists languages, of which the first
// counts. "" for none ("C", "POSIX"), and then no catalogue is read.
std::string PreferredLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        bool letters = value[0] >= 'a' && value[0] <= 'z' && value[1] >= 'a' && value[1] <= 'z';
        return letters ? std::string(value, 2) : std::string();
    }
    return "";
}

// In place of the platform's data folders, in its order: the user's
// first, then the system's. Relative paths count for nothing.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders;
    const char* home = getenv("XDG_DATA_HOME");
    const char* user = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        folders.push_back(home);
    else if (user != nullptr && user[0] == '/')
        folders.push_back(std::string(user) + "/.local/share");
    const char* dirs = getenv("XDG_DATA_DIRS");
    std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that is not there, not a plain file, larger than a catalogue can
// be, can't be read whole or does not read as a catalogue counts as no
// catalogue.
bool ReadCatalogFile(const std::string& path, standin::CatalogArchive* archive) {
    std::string bytes;
    return files::ReadWholeFile(path.c_str(), standin::kMaxCatalogBytes, &bytes) &&
           standin::ReadCatalogArchive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                       archive);
}

bool FindCatalog(const Image& image, standin::CatalogArchive* archive);

}  // namespace

BCatalog::BCatalog() = default;

BCatalog::~BCatalog() = default;

const char* BCatalog::GetString(uint32 id) {
    auto it = fNumbered.find(id);
    return it != fNumbered.end() ? it->second.c_str() : "";
}

status_t BCatalog::InitCheck() const {
    return fLoaded ? B_OK : B_NO_INIT;
}

int32 BCatalog::CountItems() const {
    return fCount;
}

void BCatalog::_SetTo(standin::CatalogArchive* archive) {
    fLoaded = true;
    fCount = int32(archive->entries.size());
    for (auto& entry : archive->entries) {
        const standin::CatalogKey& key = entry.first;
        if (key.string.empty() && key.context.empty() && key.comment.empty())
            fNumbered[key.hash] = std::move(entry.second);
    }
}

BLocaleRoster::BLocaleRoster() = default;

BLocaleRoster* BLocaleRoster::Default() {
    static BLocaleRoster roster;
    return &roster;
}

// What every image's own GetCatalog (the stub, liblocalestub.a) calls: the
// catalogue is the image's static one, and the image is the one that holds
// it, found by its address as the platform finds it.
BCatalog* BLocaleRoster::_GetCatalog(BCatalog* catalog, int32* catalogInitStatus) {
    sCatalogRequests++;
    std::lock_guard<std::mutex> lock(sCatalogLock);
    if (*catalogInitStatus != kInitOnceInitialized) {
        standin::CatalogArchive archive;
        if (FindCatalog(ImageHolding(uintptr_t(catalog)), &archive)) catalog->_SetTo(&archive);
        *catalogInitStatus = kInitOnceInitialized;
    }
    return catalog;
}

int32 BLocaleRoster::CatalogRequests() const {
    return sCatalogRequests.load();
}

namespace {

bool FindCatalog(const Image& image, standin::CatalogArchive* archive) {
    std::string language = PreferredLanguage();
    if (!image.found || image.signature.empty() || language.empty()) return false;
    // As the platform names the folder: the signature after its supertype.
    size_t slash = image.signature.find('/');
    std::string name =
        "/locale/catalogs/" +
        (slash == std::string::npos ? image.signature : image.signature.substr(slash + 1)) + "/" +
        language + ".catalog";
    std::vector<std::string> candidates = {FolderOf(image.path) + name};
    for (const std::string& folder : DataFolders()) candidates.push_back(folder + name);
    for (const std::string& path : candidates) {
        if (ReadCatalogFile(path, archive)) return true;
    }
    return false;
}

}  // namespace
