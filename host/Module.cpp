#include "host/Module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace {

template <typename Function>
bool Resolve(void* handle, const char* name, Function* slot, std::string* missing) {
    if (!missing->empty()) return false;
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        *missing = name;
        return false;
    }
    *slot = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

bool OpenModule(const char* path, Module* module, std::string* error) {
    *module = Module();
    // dlopen reads what a path names without asking what it is: a FIFO
    // would block it for ever. A name without a slash is looked for in the
    // library path, not here.
    struct stat status;
    if (path != nullptr && std::strchr(path, '/') != nullptr && stat(path, &status) == 0 &&
        !S_ISREG(status.st_mode)) {
        if (error != nullptr) *error = std::string(path) + ": not a regular file";
        return false;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        if (error != nullptr) {
            *error = text != nullptr ? text : std::string("cannot load ") + (path ? path : "");
        }
        return false;
    }

    Module loaded;
    loaded.handle = handle;
    std::string missing;
#define DUOSLOT_ENTRY_POINT(result, name, parameters) \
    Resolve(handle, #name, &loaded.name, &missing);
#include "core/entrypoints.def"
#undef DUOSLOT_ENTRY_POINT
    if (!missing.empty()) {
        dlclose(handle);
        if (error != nullptr) *error = "missing entry point: " + missing;
        return false;
    }
    *module = loaded;
    return true;
}

void CloseModule(Module* module) {
    if (module->handle != nullptr) dlclose(module->handle);
    *module = Module();
}
