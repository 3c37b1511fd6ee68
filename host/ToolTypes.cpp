/*
 * Keeps a module's settings as an ordered vector of strings, which Load and Save exchange with a
 * text file and List lends out as a C array. That array points into the strings themselves, so
 * whatever changes the entries also clears it, and List builds it anew on each call.
 */
#include "host/ToolTypes.h"

#include <cerrno>
#include <cstring>

#include "core/CartridgeToolType.h"
#include "files/SafeWrite.h"
#include "files/WholeFile.h"

namespace {

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

ToolTypes::ToolTypes(char** list) {
    for (char** entry = list; entry != nullptr && *entry != nullptr; entry++) Add(*entry);
}

// Leaves fList empty: copied pointers would lead into the other object's strings.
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
    // For an empty entry this points at its terminator, not null, so it doesn't end the list
    // early.
    for (std::string& entry : fEntries) fList.push_back(&entry[0]);
    fList.push_back(nullptr);
    return fList.data();
}

const std::vector<std::string>& ToolTypes::Entries() const {
    return fEntries;
}

bool ToolTypes::Load(const std::string& path, std::string* error) {
    // Never waiting on what stands at the name (a FIFO would block the
    // start), and never filling the memory with what is no settings file.
    std::string contents;
    if (!files::ReadWholeFile(path.c_str(), kMaxFileBytes, &contents)) {
        if (errno == ENOENT) {
            fEntries.clear();
            fList.clear();
            return true;
        }
        if (error != nullptr)
            *error = "cannot read " + path + ": " + files::WholeFileError(errno, kMaxFileBytes);
        return false;
    }

    std::vector<std::string> entries;
    size_t start = 0;
    // "a\r\n\nb" gives "a", "" and "b": an empty line is an entry, a final line feed adds none,
    // and a last line without one keeps its carriage return.
    while (start < contents.size()) {
        size_t end = contents.find('\n', start);
        // Wraps to 0 for npos; the branch below must replace it or the loop would start over.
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
    // With entries x, K1, y, K2, where K1 and K2 carry the key, and M from the module, the result
    // is x, M, y. A null or empty list just removes K1 and K2.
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
        // A carriage return further inside an entry is let through, since Load strips only one
        // that stands right before the line feed.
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
