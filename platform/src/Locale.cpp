// The locale kit's catalogues, found and read as the platform finds and
// reads them.
//
// On the platform every image links its own hidden GetCatalog (from
// liblocalestub.a) with a static BCatalog of its own; the roster finds the
// image that holds that catalogue (its path as the runtime loader keeps it,
// links resolved), reads the image's signature from its resources, and for
// each preferred language in turn DefaultCatalog looks for
//   <image's folder>/locale/catalogs/<signature>/<language>.catalog
// and then for the same path under the user's and the system's data
// folders, taking the first file that reads as a catalogue (the signature
// without its supertype: "x-vnd.duoslot-cardbay"). A language "pt_BR" is
// looked for as "pt_BR", then as "pt", and the catalogues found are chained
// in that order: a text that "pt_BR" lacks or leaves empty comes from "pt".
// The first language for which any catalogue is found is the one used.
//
// Here too every image that wants its catalogue, the module included, links
// the stand-in's stub (CatalogStub.cpp), which calls _GetCatalog with the
// image's own catalogue; the image is found by that catalogue's address. The
// signature comes from the image's ELF note (StandIn.h);
// $XDG_DATA_HOME and $XDG_DATA_DIRS stand for the data folders; the
// locale variables stand for the preferred languages of the platform's
// settings (see PreferredLanguages).
#include <Catalog.h>
#include <LocaleRoster.h>
#include <StandIn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "catalog/CatalogArchive.h"
#include "files/WholeFile.h"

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
        std::error_code unknown;
        image.path = std::filesystem::read_symlink("/proc/self/exe", unknown).string();
    }
    return image;
}

// The preferred languages in their order, which the platform keeps in its
// locale settings; here each language of LANGUAGE (colon-separated), then
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, each
// without its codeset and modifier ("de_DE.UTF-8@euro" is "de_DE"). "C"
// and "POSIX" ask for the built-in texts: the list ends before them.
std::vector<std::string> PreferredLanguages() {
    std::vector<std::string> languages;
    // False when name ends the list.
    auto add = [&languages](std::string name) {
        name.resize(std::min(name.size(), name.find_first_of(".@")));
        if (name == "C" || name == "POSIX") return false;
        if (!name.empty()) languages.push_back(name);
        return true;
    };
    if (const char* list = getenv("LANGUAGE")) {
        std::string rest = list;
        for (size_t start = 0; start <= rest.size();) {
            size_t end = std::min(rest.size(), rest.find(':', start));
            if (!add(rest.substr(start, end - start))) return languages;
            start = end + 1;
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value == nullptr || value[0] == '\0') continue;
        add(value);
        break;
    }
    return languages;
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

// A file that is not there, not a plain file, larger than a catalogue can
// be, can't be read whole or does not read as a catalogue counts as no
// catalogue.
bool ReadCatalogFile(const std::string& path, catalogs::CatalogArchive* archive) {
    std::string bytes;
    return files::ReadWholeFile(path.c_str(), catalogs::kMaxCatalogBytes, &bytes) &&
           catalogs::ReadCatalogArchive(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size(), archive);
}

using Chain = std::vector<catalogs::CatalogArchive>;

bool FindCatalog(const Image& image, Chain* chain);

}  // namespace

BCatalog::BCatalog() = default;

BCatalog::~BCatalog() = default;

const char* BCatalog::GetString(uint32 id) {
    for (const Loaded& loaded : fChain) {
        auto it = loaded.numbered.find(id);
        if (it != loaded.numbered.end() && !it->second.empty()) return it->second.c_str();
    }
    return "";
}

status_t BCatalog::InitCheck() const {
    return fChain.empty() ? B_NO_INIT : B_OK;
}

int32 BCatalog::CountItems() const {
    return fChain.empty() ? 0 : fChain.front().count;
}

void BCatalog::_Chain(catalogs::CatalogArchive* archive) {
    Loaded loaded;
    loaded.count = int32(archive->entries.size());
    for (auto& entry : archive->entries) {
        const catalogs::CatalogKey& key = entry.first;
        if (key.string.empty() && key.context.empty() && key.comment.empty())
            loaded.numbered[key.hash] = std::move(entry.second);
    }
    fChain.push_back(std::move(loaded));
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
        Chain chain;
        if (FindCatalog(ImageHolding(uintptr_t(catalog)), &chain)) {
            for (catalogs::CatalogArchive& archive : chain) catalog->_Chain(&archive);
        }
        *catalogInitStatus = kInitOnceInitialized;
    }
    return catalog;
}

int32 BLocaleRoster::CatalogRequests() const {
    return sCatalogRequests.load();
}

namespace {

// The first file among folders that reads as the catalogue of language.
bool ReadCatalog(const std::vector<std::string>& folders, const std::string& name,
                 const std::string& language, catalogs::CatalogArchive* archive) {
    for (const std::string& folder : folders) {
        if (ReadCatalogFile(folder + name + "/" + language + ".catalog", archive)) return true;
    }
    return false;
}

bool FindCatalog(const Image& image, Chain* chain) {
    if (!image.found || image.signature.empty()) return false;
    // As the platform names the folder: the signature after its supertype.
    size_t slash = image.signature.find('/');
    std::string name =
        "/locale/catalogs/" +
        (slash == std::string::npos ? image.signature : image.signature.substr(slash + 1));
    // The runtime loader keeps an image's path with its links resolved, so
    // a module reached through a link has its catalogues beside the file.
    std::error_code gone;
    std::filesystem::path path = std::filesystem::canonical(image.path, gone);
    if (gone) path = image.path;
    // A bare name's folder is the current one.
    std::vector<std::string> folders = {path.has_parent_path() ? path.parent_path().string() : "."};
    for (const std::string& folder : DataFolders()) folders.push_back(folder);

    for (std::string language : PreferredLanguages()) {
        // "ca_ES_valencia", then "ca_ES", then "ca", each chained behind the
        // one before, whether or not that one was found.
        for (;;) {
            catalogs::CatalogArchive archive;
            if (catalogs::IsLanguageCode(language) &&
                ReadCatalog(folders, name, language, &archive))
                chain->push_back(std::move(archive));
            size_t underscore = language.rfind('_');
            if (underscore == std::string::npos) break;
            language.resize(underscore);
        }
        if (!chain->empty()) return true;
    }
    return false;
}

}  // namespace
