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
};

// Eleven entries back to back, ids 0 to 10: a big-endian 32-bit id, a
// big-endian 16-bit length L, then L bytes of text, NUL and (to keep L
// even) one fill byte.
extern const uint8_t CatCompBlock[];
extern const size_t CatCompBlockSize;

// The text for id, never null. Safe from any thread; the catalogue is
// fetched once per process, on the first call. Ids outside 0 to 10 give "".
const char* GetString(int id);

// key "=" value (or key alone when value is null) in memory from the
// host's pool; null when the pool gives none.
char* MakeToolType(void* pool, const char* key, const char* value);

// printf-style formatting. Mode 2 measures: the length of the result
// without its NUL goes into the int32_t that buffer points to. Any other
// mode prints into buffer, which must have room for the result and its NUL.
void NewRawDoFmt(const char* format, int mode, char* buffer, ...)
    __attribute__((format(printf, 1, 4)));

#endif
