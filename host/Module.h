// Loading Duoslot.cardbay as the emulator does: by path, every entry point
// resolved by its plain name before any is called.
#ifndef DUOSLOT_HOST_MODULE_H
#define DUOSLOT_HOST_MODULE_H

#include <pthread.h>

#include <cstdint>
#include <string>

class BView;

// What the host reads at the start of the record CreatePlugin returns.
struct PluginHeader {
    uint32_t apiVersion;
    uint32_t capabilities;
    const char* name;
    const char* guideFile;
    const char* plugLabel;
    const char* prefsLabel;
    BView* prefsView;
};

// One member per entry point, the record as void*: the host does not know
// the module's record beyond its header.
struct Module {
    void* handle = nullptr;
    void* (*CreatePlugin)(char** toolTypes, pthread_mutex_t* mutex) = nullptr;
    void (*DeletePlugin)(void*) = nullptr;
    bool (*ActivatePlugin)(void*, bool) = nullptr;
    char** (*GetPrefsPlugin)(void*, void* pool) = nullptr;
    void (*Reset)(void*) = nullptr;
    void (*Emulate)(void*, uint32_t* signals) = nullptr;
    void (*GetAudio)(void*, int16_t* first, int16_t* second) = nullptr;
    void (*Cursor)(void*) = nullptr;
    void (*WriteIO)(void*, uint16_t port, uint8_t value) = nullptr;
    void (*ReadIO)(void*, uint16_t port, uint8_t* value) = nullptr;
    bool (*WriteMem)(void*, uint16_t address, uint8_t value) = nullptr;
    void (*ReadMem)(void*, uint16_t address, uint8_t* value) = nullptr;
    // The entry points this host never calls; checked present all the same.
    void* Printer = nullptr;
    void* Joystick = nullptr;
    void* AnalogInput = nullptr;
    void* AcknowledgeInterrupt = nullptr;
    void* ReturnInterrupt = nullptr;
    void* HostGamepadList = nullptr;
    void* HostGamepadEvent = nullptr;
    void* HostMouseEvent = nullptr;
    void* HostLightDeviceDiodePulse = nullptr;
    void* HostLightDeviceButton = nullptr;
};

// dlopen(path, RTLD_NOW | RTLD_LOCAL), then every entry point by plain name.
// False with *error set to dlerror()'s text, or to "missing entry point:
// NAME" for the first one missing (the library is closed again, *module is
// left empty).
bool OpenModule(const char* path, Module* module, std::string* error);
// dlclose; *module is empty afterwards.
void CloseModule(Module* module);
// The header at the start of a record from CreatePlugin.
const PluginHeader* Header(const void* record);

#endif
