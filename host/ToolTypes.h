// The host's tool types of one module between runs: the strings handed to
// CreatePlugin and taken back from GetPrefsPlugin, kept in a settings file
// of one entry per line.
#ifndef DUOSLOT_HOST_TOOL_TYPES_H
#define DUOSLOT_HOST_TOOL_TYPES_H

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

    // Replaces the entries with the file's lines. A missing file is no
    // settings yet: true, and no entries.
    bool Load(const std::string& path, std::string* error);
    // Writes a temporary file beside path, syncs it and renames it over
    // path, so the old settings survive any failure. An entry holding a
    // line break cannot be kept in a line: false, nothing written.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::vector<std::string> fEntries;
    std::vector<char*> fList;
};

#endif
