#include "host/ToolTypes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& data) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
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
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT) {
            fEntries.clear();
            fList.clear();
            return true;
        }
        if (error != nullptr) *error = SystemError("cannot open", path);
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
        if (end == std::string::npos) end = contents.size();
        entries.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    fEntries = std::move(entries);
    fList.clear();
    return true;
}

bool ToolTypes::Save(const std::string& path, std::string* error) const {
    std::string contents;
    for (const std::string& entry : fEntries) {
        if (entry.find('\n') != std::string::npos) {
            if (error != nullptr) *error = "a tool type holds a line break: " + entry;
            return false;
        }
        contents += entry;
        contents += '\n';
    }

    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        if (error != nullptr) *error = SystemError("cannot create", temporary);
        return false;
    }
    if (!WriteAll(fd, contents) || fsync(fd) != 0) {
        if (error != nullptr) *error = SystemError("cannot write", temporary);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    if (close(fd) != 0) {
        if (error != nullptr) *error = SystemError("cannot write", temporary);
        unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error != nullptr) *error = SystemError("cannot replace", path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
