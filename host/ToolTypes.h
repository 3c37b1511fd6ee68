// The host's tool types of one module between runs: the strings handed to
// CreatePlugin and taken back from GetPrefsPlugin, kept in a settings file
// of one entry per line.
#ifndef DUOSLOT_HOST_TOOL_TYPES_H
#define DUOSLOT_HOST_TOOL_TYPES_H

#include <cstddef>
#include <string>
#include <vector>

class ToolTypes {
public:
    ToolTypes() = default;
    // Copies a null-terminated list (null: empty).
    explicit ToolTypes(char** list);
    ToolTypes(const ToolTypes& other);
    ToolTypes& operator=(const ToolTypes& other);

    void Add(const std::string& entry);
    // Null-terminated, for CreatePlugin; valid until the next change.
    char** List();
    const std::vector<std::string>& Entries() const;

    // The most a settings file may hold.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    // Replaces the entries with the file's lines; a carriage return before
    // a line feed is no part of a line. A missing file is no settings yet:
    // true, and no entries. What is no regular file, a file larger than
    // kMaxFileBytes and one that fails to read are refused: false.
    bool Load(const std::string& path, std::string* error);
    // Takes what the module gave back (GetPrefsPlugin's list) into these
    // entries: every entry that reads as the CARTRIDGE key gives way to the
    // module's entries, which stand where the first of them stood (at the
    // end when there was none); every other entry stays as it stands, in
    // its order, so what the user wrote for other keys survives.
    void TakeFromModule(char** list);
    // Writes the file whole through the safe-write helper (a temporary file
    // beside path, synced and renamed over it), so the old settings survive
    // any failure (outside the helper's in-place route, taken only where the
    // folder refuses a new file). An entry holding a line break, or ending in a carriage
    // return, would not read back as it is: false, nothing written.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::vector<std::string> fEntries;
    std::vector<char*> fList;
};

#endif
