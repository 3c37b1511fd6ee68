// A process without the kits and the host's services, loading the module:
// the load must fail on an undefined symbol, which shows that the module
// takes them from the process that loads it and carries none of its own.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main() {
    void* handle = dlopen(DUOSLOT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        fprintf(stderr, "%s loaded into a process without the kits\n", DUOSLOT_MODULE_PATH);
        dlclose(handle);
        return 1;
    }
    const char* error = dlerror();
    if (error == nullptr || strstr(error, "undefined symbol") == nullptr) {
        fprintf(stderr, "refused, but not for a missing symbol: %s\n", error ? error : "?");
        return 1;
    }
    printf("refused as expected: %s\n", error);
    return 0;
}
