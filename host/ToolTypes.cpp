#include "host/ToolTypes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/CartridgeToolType.h"
#include "files/SafeWrite.h"

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

ToolTypes::ToolTypes(char** list) {
    for (char** entry = list; entry != nullptr && *entry != nullptr; entry++) Add(*entry);
}

ToolTypes::ToolTypes(const ToolTypes& other) : fEntries(other.fEntries) {}

ToolTypes& ToolTypes::operator=(const ToolTypes& other) {
    if (this != &other) {
        fEntries = other.fEntries;
        fList.clear();
    }
    return *this;
}

void ToolTypes::Add(const std::string& entry) {
    fEntries.push_back(entry);
    fList.clear();
}

char** ToolTypes::List() {
    fList.clear();
    for (std::string& entry : fEntries) fList.push_back(&entry[0]);
    fList.push_back(nullptr);
    return fList.data();
}

const std::vector<std::string>& ToolTypes::Entries() const {
    return fEntries;
}

bool ToolTypes::Load(const std::string& path, std::string* error) {
    // Never waiting on what stands at the name: a FIFO would block the start.
    int fd = files::OpenRegularFile(path.c_str(), O_RDONLY);
    FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        if (errno == ENOENT) {
            fEntries.clear();
            fList.clear();
            return true;
        }
        if (error != nullptr)
            *error = errno == EINVAL ? "cannot open " + path + ": not a regular file"
                                     : SystemError("cannot open", path);
        return false;
    }
    std::string contents;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, n);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        if (error != nullptr) *error = "cannot read " + path;
        return false;
    }

    std::vector<std::string> entries;
    size_t start = 0;
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        size_t next = end + 1;
        if (end == std::string::npos) {
            end = contents.size();
            next = end;
        } else if (end > start && contents[end - 1] == '\r') {
            --end;  // a line written with CR LF
        }
        entries.push_back(contents.substr(start, end - start));
        start = next;
    }
    fEntries = std::move(entries);
    fList.clear();
    return true;
}

void ToolTypes::TakeFromModule(char** list) {
    std::vector<std::string> entries;
    bool placed = false;
    auto placeModuleEntries = [&] {
        for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry)
            entries.push_back(*entry);
        placed = true;
    };
    for (const std::string& entry : fEntries) {
        if (CartridgeToolTypeValue(entry.c_str()) == nullptr) {
            entries.push_back(entry);
        } else if (!placed) {
            placeModuleEntries();
        }
    }
    if (!placed) placeModuleEntries();
    fEntries = std::move(entries);
    fList.clear();
}

bool ToolTypes::Save(const std::string& path, std::string* error) const {
    std::string contents;
    for (const std::string& entry : fEntries) {
        if (entry.find('\n') != std::string::npos || (!entry.empty() && entry.back() == '\r')) {
            if (error != nullptr) *error = "a tool type holds a line break: " + entry;
            return false;
        }
        contents += entry;
        contents += '\n';
    }
    if (!files::WriteFileSafely(path.c_str(), contents.data(), contents.size())) {
        if (error != nullptr) *error = SystemError("cannot write", path);
        return false;
    }
    return true;
}
