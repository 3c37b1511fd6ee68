// The one setting the module keeps with its host: the CARTRIDGE tool type,
// a "key=value" string. The module reads it from the tool types it is
// created with; a host that keeps its settings itself reads and replaces it
// by the same rule, so both sides include this header.
#ifndef DUOSLOT_CORE_CARTRIDGE_TOOL_TYPE_H
#define DUOSLOT_CORE_CARTRIDGE_TOOL_TYPE_H

#include <strings.h>

#include <cstddef>
#include <cstring>

inline constexpr char kCartridgeToolType[] = "CARTRIDGE";

// The value of entry (pointing into it) when its key is a case-insensitive
// prefix of "CARTRIDGE", the empty key included; null otherwise. An entry
// starting with "(" is switched off, and one without "=" has no key.
inline const char* CartridgeToolTypeValue(const char* entry) {
    if (entry[0] == '(') return nullptr;
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) return nullptr;
    size_t keyLength = size_t(equals - entry);
    // A key of ten or more characters reaches the NUL of "CARTRIDGE".
    if (keyLength != 0 && strncasecmp(entry, kCartridgeToolType, keyLength) != 0) return nullptr;
    return equals + 1;
}

// The value of the last CARTRIDGE entry of a null-terminated list (which
// may itself be null), or null when none matches.
inline const char* FindCartridgeToolType(char* const* list) {
    const char* value = nullptr;
    for (char* const* entry = list; entry != nullptr && *entry != nullptr; ++entry)
        if (const char* found = CartridgeToolTypeValue(*entry)) value = found;
    return value;
}

#endif
