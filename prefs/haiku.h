// The module's texts and its tool-type strings.
//
// Every text the module shows or hands to the host is fetched by number
// through GetString: from the module's catalogue when it holds a non-empty
// translation, otherwise from the built-in English table CatCompBlock.
#ifndef DUOSLOT_PREFS_HAIKU_H
#define DUOSLOT_PREFS_HAIKU_H

#include <cstddef>
#include <cstdint>

// Text ids, in the order of CatCompBlock.
enum : int {
    kTextPlugLabel = 0,
    kTextPrefsLabel = 1,
    kTextName = 2,
    kTextPreferences = 3,
    kTextChooserLabel = 4,
    kTextChooserHelp = 5,
    kTextSelectCartridge = 6,  // nothing asks for it; kept for the catalogue
    kTextLoadFailed = 7,       // format with one %s: the path
    kTextSaveFailed = 8,       // format with one %s: the path
    kTextOk = 9,
    kTextEject = 10,
    kTextRecoveryCopy = 11,  // format with one %s: the recovery copy's path
};

// Twelve entries back to back, ids 0 to 11: a big-endian 32-bit id, a
// big-endian 16-bit length L, then L bytes of text, NUL and (to keep L
// even) one fill byte.
extern const uint8_t CatCompBlock[];
extern const size_t CatCompBlockSize;

// The text for id, never null. Safe from any thread; the catalogue is
// fetched once per process, on the first call. Ids outside 0 to 11 give "".
// A translation of a text that formats a path is taken only where it keeps
// the rule below.
const char* GetString(int id);

// The texts formatted with one path, the one argument they get.
inline bool FormatsAPath(uint32_t id) {
    return id == kTextLoadFailed || id == kTextSaveFailed || id == kTextRecoveryCopy;
}

// How a text of length bytes stands to the rule that such a text holds
// exactly one %s and no other conversion ("%%" counts as one): the number
// of %s before the first other conversion, whose offset goes into *other
// (length where there is none). The module and catalogtool both apply it.
inline int CountPathConversions(const char* text, size_t length, size_t* other) {
    int strings = 0;
    *other = length;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < length && text[i + 1] == 's') {
            ++strings;
            ++i;
            continue;
        }
        *other = i;
        break;
    }
    return strings;
}

inline bool HoldsOnePathConversion(const char* text, size_t length) {
    size_t other;
    return CountPathConversions(text, length, &other) == 1 && other == length;
}

// key "=" value (or key alone when value is null) in memory from the
// host's pool; null when the pool gives none.
char* MakeToolType(void* pool, const char* key, const char* value);

// printf-style formatting. Mode 2 measures: the length of the result
// without its NUL goes into the int32_t that buffer points to. Any other
// mode prints into buffer, which must have room for the result and its NUL.
void NewRawDoFmt(const char* format, int mode, char* buffer, ...)
    __attribute__((format(printf, 1, 4)));

#endif
