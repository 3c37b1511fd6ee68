// Loading Duoslot.cardbay as the emulator does: by path, every entry point
// resolved by its plain name before any is called.
#ifndef DUOSLOT_HOST_MODULE_H
#define DUOSLOT_HOST_MODULE_H

#include <pthread.h>

#include <cstdint>
#include <string>

#include "core/PluginHeader.h"

// One member per entry point, typed as the module declares it; the record
// stays opaque (PluginData is never defined here), read only through
// Header().
struct Module {
    void* handle = nullptr;
#define DUOSLOT_ENTRY_POINT(result, name, parameters) result(*name) parameters = nullptr;
#include "core/entrypoints.def"
#undef DUOSLOT_ENTRY_POINT
};

// dlopen(path, RTLD_NOW | RTLD_LOCAL), then every entry point by plain name.
// False with *error set to dlerror()'s text, to "PATH: not a regular file"
// for a path that names a FIFO, a device or a folder (never opened), or to
// "missing entry point: NAME" for the first one missing (the library is
// closed again, *module is left empty).
bool OpenModule(const char* path, Module* module, std::string* error);
// dlclose; *module is empty afterwards.
void CloseModule(Module* module);

#endif
