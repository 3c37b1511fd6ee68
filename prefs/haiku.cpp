#include "prefs/haiku.h"

#include <Catalog.h>
#include <LocaleRoster.h>
#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "hostapi/HostServices.h"

// Written as string pieces so that no hex escape swallows the letter after
// it ("\x1B" "c"). The literal's own closing NUL is not part of the table.
// clang-format off
const uint8_t CatCompBlock[] =
    "\0\0\0\x00" "\0\x10" "Plug a Duoslot\0\0"
    "\0\0\0\x01" "\0\x18" "Duoslot preferences...\0\0"
    "\0\0\0\x02" "\0\x08" "Duoslot\0"
    "\0\0\0\x03" "\0\x0C" "Preferences\0"
    "\0\0\0\x04" "\0\x0C" "Cartridge:\0\0"
    "\0\0\0\x05" "\0\x24" "Cartridge to plug into the Duoslot.\0"
    "\0\0\0\x06" "\0\x24" "Select the cartridge file to use...\0"
    "\0\0\0\x07" "\0\x26" "\x1B" "cImpossible to load cartridge\n\"%s\".\0\0"
    "\0\0\0\x08" "\0\x36" "\x1B" "cImpossible to save modification to cartridge\n\"%s\".\0\0"
    "\0\0\0\x09" "\0\x06" "Ok  \0\0"
    "\0\0\0\x0A" "\0\x08" "Eject  \0"
    "\0\0\0\x0B" "\0\x6E" "\x1B" "cA save of this cartridge may have stopped part way.\n"
                           "A complete copy of what it was saving is kept in\n\"%s\".\0\0";
// clang-format on
const size_t CatCompBlockSize = sizeof(CatCompBlock) - 1;

namespace {

constexpr size_t kEntryHead = 6;  // id and length in front of each text

uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t ReadBig16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// pthread_once rather than std::call_once: the latter keeps its callable in
// thread-local storage, which would add the dynamic loader to the module's
// dependencies.
pthread_once_t catalogOnce = PTHREAD_ONCE_INIT;
BCatalog* catalog;  // written once under catalogOnce, read-only after it

// Nothing may leave a once routine by an exception: a catalogue that can't
// be had for want of memory is none, as a missing one is.
void FetchCatalog() {
    try {
        catalog = BLocaleRoster::Default()->GetCatalog();
    } catch (const std::bad_alloc&) {
        catalog = nullptr;
    }
}

const char* BuiltInText(int id) {
    if (id == 0) return reinterpret_cast<const char*>(CatCompBlock + kEntryHead);
    // The first entry's id is never compared: id 0 is answered above.
    size_t entry = 0;
    for (;;) {
        entry += kEntryHead + ReadBig16(CatCompBlock + entry + 4);
        if (entry > CatCompBlockSize || CatCompBlockSize - entry < kEntryHead) return "";
        if (ReadBig32(CatCompBlock + entry) == uint32_t(id))
            return reinterpret_cast<const char*>(CatCompBlock + entry + kEntryHead);
    }
}

}  // namespace

const char* GetString(int id) {
    pthread_once(&catalogOnce, FetchCatalog);
    if (id < kTextPlugLabel || id > kTextRecoveryCopy) return "";
    if (catalog != nullptr) {
        const char* translation = catalog->GetString(uint32(id));
        // A catalogue comes from the user's data folders too: a translation
        // of a format that would read more than its one path is refused.
        if (translation != nullptr && translation[0] != '\0' &&
            (!FormatsAPath(id) || HoldsOnePathConversion(translation, strlen(translation))))
            return translation;
    }
    return BuiltInText(id);
}

void NewRawDoFmt(const char* format, int mode, char* buffer, ...) {
    va_list arguments;
    va_start(arguments, buffer);
    if (mode == 2)
        *reinterpret_cast<int32_t*>(buffer) = vsnprintf(nullptr, 0, format, arguments);
    else
        vsprintf(buffer, format, arguments);
    va_end(arguments);
}

char* MakeToolType(void* pool, const char* key, const char* value) {
    int32_t length = 0;
    if (value != nullptr)
        NewRawDoFmt("%s=%s", 2, reinterpret_cast<char*>(&length), key, value);
    else
        NewRawDoFmt("%s", 2, reinterpret_cast<char*>(&length), key);
    char* text = static_cast<char*>(AllocPooled(pool, uint32(length) + 1));
    if (text == nullptr) return nullptr;
    if (value != nullptr)
        NewRawDoFmt("%s=%s", 1, text, key, value);
    else
        NewRawDoFmt("%s", 1, text, key);
    return text;
}
