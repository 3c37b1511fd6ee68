#include <Catalog.h>
#include <LocaleRoster.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::atomic<BCatalog*> sCatalog{nullptr};
std::atomic<int32> sCatalogRequests{0};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char next = text[i + 1];
        if (next == 'n') {
            out += '\n';
            i++;
        } else if (next == 't') {
            out += '\t';
            i++;
        } else if (next == '\\') {
            out += '\\';
            i++;
        } else if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            out += c;  // not an escape: the backslash stands for itself
        }
    }
    return out;
}

bool ParseId(const std::string& text, uint32* id) {
    if (text.empty() || text.size() > 10) return false;
    uint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    *id = static_cast<uint32>(value);
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace

BCatalog::BCatalog() = default;

BCatalog::~BCatalog() = default;

const char* BCatalog::GetString(uint32 id) {
    auto it = fStrings.find(id);
    return it != fStrings.end() ? it->second.c_str() : nullptr;
}

void BCatalog::SetString(uint32 id, const char* text) {
    if (text == nullptr) {
        fStrings.erase(id);
    } else {
        fStrings[id] = text;
    }
}

status_t BCatalog::ReadCatkeys(const char* path) {
    if (path == nullptr) return B_BAD_VALUE;
    std::ifstream file(path, std::ios::binary);
    if (!file) return errno == ENOENT ? B_ENTRY_NOT_FOUND : B_IO_ERROR;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) return B_IO_ERROR;

    std::istringstream lines(contents.str());
    std::string line;
    if (!std::getline(lines, line)) return B_BAD_DATA;  // no header
    std::map<uint32, std::string> found;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() != 4) return B_BAD_DATA;
        uint32 id;
        if (ParseId(fields[0], &id)) found[id] = Unescape(fields[3]);
    }
    for (auto& entry : found) fStrings[entry.first] = std::move(entry.second);
    return B_OK;
}

BLocaleRoster::BLocaleRoster() = default;

BLocaleRoster* BLocaleRoster::Default() {
    static BLocaleRoster roster;
    return &roster;
}

BCatalog* BLocaleRoster::GetCatalog() {
    sCatalogRequests++;
    return sCatalog.load();
}

void BLocaleRoster::SetCatalog(BCatalog* catalog) {
    sCatalog = catalog;
}

int32 BLocaleRoster::CatalogRequests() const {
    return sCatalogRequests.load();
}
