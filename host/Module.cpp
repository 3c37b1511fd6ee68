#include "host/Module.h"

#include <dlfcn.h>

#include <cstddef>

#include "core/cardbay.h"

// The host reads the module's record through PluginHeader: both must agree
// field for field.
static_assert(offsetof(PluginHeader, apiVersion) == offsetof(PluginData, apiVersion));
static_assert(offsetof(PluginHeader, capabilities) == offsetof(PluginData, capabilities));
static_assert(offsetof(PluginHeader, name) == offsetof(PluginData, name));
static_assert(offsetof(PluginHeader, guideFile) == offsetof(PluginData, guideFile));
static_assert(offsetof(PluginHeader, plugLabel) == offsetof(PluginData, plugLabel));
static_assert(offsetof(PluginHeader, prefsLabel) == offsetof(PluginData, prefsLabel));
static_assert(offsetof(PluginHeader, prefsView) == offsetof(PluginData, prefsView));
static_assert(sizeof(PluginHeader) == offsetof(PluginData, cartridge));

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
#define DUOSLOT_RESOLVE(NAME) Resolve(handle, #NAME, &loaded.NAME, &missing)
    DUOSLOT_RESOLVE(CreatePlugin);
    DUOSLOT_RESOLVE(DeletePlugin);
    DUOSLOT_RESOLVE(ActivatePlugin);
    DUOSLOT_RESOLVE(GetPrefsPlugin);
    DUOSLOT_RESOLVE(Reset);
    DUOSLOT_RESOLVE(Emulate);
    DUOSLOT_RESOLVE(GetAudio);
    DUOSLOT_RESOLVE(Cursor);
    DUOSLOT_RESOLVE(WriteIO);
    DUOSLOT_RESOLVE(ReadIO);
    DUOSLOT_RESOLVE(WriteMem);
    DUOSLOT_RESOLVE(ReadMem);
    DUOSLOT_RESOLVE(Printer);
    DUOSLOT_RESOLVE(Joystick);
    DUOSLOT_RESOLVE(AnalogInput);
    DUOSLOT_RESOLVE(AcknowledgeInterrupt);
    DUOSLOT_RESOLVE(ReturnInterrupt);
    DUOSLOT_RESOLVE(HostGamepadList);
    DUOSLOT_RESOLVE(HostGamepadEvent);
    DUOSLOT_RESOLVE(HostMouseEvent);
    DUOSLOT_RESOLVE(HostLightDeviceDiodePulse);
    DUOSLOT_RESOLVE(HostLightDeviceButton);
#undef DUOSLOT_RESOLVE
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

const PluginHeader* Header(const void* record) {
    return static_cast<const PluginHeader*>(record);
}
