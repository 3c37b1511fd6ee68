/* A stand-in for Duoslot.cardbay with the host's entry points and a record
   header, so that the loader can be tested on its own. Built once whole and
   once without GetAudio (FAKE_WITHOUT_GETAUDIO). Every entry point is
   declared from the module's own list, so a definition here that strays
   from it does not compile. */
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

typedef struct PluginData PluginData;

#define DUOSLOT_ENTRY_POINT(result, name, parameters) FAKE_EXPORT result name parameters;
#include "core/entrypoints.def"
#undef DUOSLOT_ENTRY_POINT

/* The header as the host reads it, then the fake's own. */
struct PluginData {
    uint32_t apiVersion;
    uint32_t capabilities;
    const char* name;
    const char* guideFile;
    const char* plugLabel;
    const char* prefsLabel;
    void* prefsView;
    int deleted;
};

PluginData* CreatePlugin(char** toolTypes, pthread_mutex_t* mutex) {
    (void)toolTypes;
    (void)mutex;
    PluginData* record = calloc(1, sizeof *record);
    if (record == NULL) return NULL;
    record->apiVersion = 7;
    record->capabilities = 0x15;
    record->name = "Fake";
    record->guideFile = "fake.guide";
    record->plugLabel = "Plug a fake";
    record->prefsLabel = "Fake preferences...";
    return record;
}

void DeletePlugin(PluginData* record) {
    free(record);
}
bool ActivatePlugin(PluginData* record, bool on) {
    (void)record;
    return on;
}
char** GetPrefsPlugin(PluginData* record, void* pool) {
    (void)record;
    (void)pool;
    return NULL;
}
void Reset(PluginData* record) {
    (void)record;
}
void Emulate(PluginData* record, uint32_t* signals) {
    (void)record;
    *signals |= 0x08;
}
#ifndef FAKE_WITHOUT_GETAUDIO
void GetAudio(PluginData* record, int16_t* a, int16_t* b) {
    (void)record;
    *a = 1;
    *b = 2;
}
#endif
void Cursor(PluginData* record) {
    (void)record;
}
void WriteIO(PluginData* record, uint16_t port, uint8_t value) {
    (void)record;
    (void)port;
    (void)value;
}
void ReadIO(PluginData* record, uint16_t port, uint8_t* value) {
    (void)record;
    (void)port;
    (void)value;
}
bool WriteMem(PluginData* record, uint16_t address, uint8_t value) {
    (void)record;
    (void)address;
    (void)value;
    return false;
}
void ReadMem(PluginData* record, uint16_t address, uint8_t* value) {
    (void)record;
    (void)address;
    (void)value;
}
void Printer(PluginData* record, uint8_t value) {
    (void)record;
    (void)value;
}
void Joystick(PluginData* record, uint8_t* value) {
    (void)record;
    (void)value;
}
void AnalogInput(PluginData* record, int channel, uint8_t* value) {
    (void)record;
    (void)channel;
    (void)value;
}
void AcknowledgeInterrupt(PluginData* record) {
    (void)record;
}
void ReturnInterrupt(PluginData* record) {
    (void)record;
}
void HostGamepadList(PluginData* record, void* list) {
    (void)record;
    (void)list;
}
void HostGamepadEvent(PluginData* record, int pad, uint32_t buttons, int x, int y) {
    (void)record;
    (void)pad;
    (void)buttons;
    (void)x;
    (void)y;
}
void HostMouseEvent(PluginData* record, int dx, int dy, uint32_t buttons) {
    (void)record;
    (void)dx;
    (void)dy;
    (void)buttons;
}
void HostLightDeviceDiodePulse(PluginData* record, int x, int y) {
    (void)record;
    (void)x;
    (void)y;
}
void HostLightDeviceButton(PluginData* record, bool pressed) {
    (void)record;
    (void)pressed;
}
