/* A stand-in for Duoslot.cardbay with the host's entry points and a record
   header, so that the loader can be tested on its own. Built once whole and
   once without GetAudio (FAKE_WITHOUT_GETAUDIO). */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

struct FakeRecord {
    uint32_t apiVersion;
    uint32_t capabilities;
    const char* name;
    const char* guideFile;
    const char* plugLabel;
    const char* prefsLabel;
    void* prefsView;
    int deleted;
};

FAKE_EXPORT void* CreatePlugin(char** toolTypes, void* mutex) {
    (void)toolTypes;
    (void)mutex;
    struct FakeRecord* record = calloc(1, sizeof *record);
    if (record == NULL) return NULL;
    record->apiVersion = 7;
    record->capabilities = 0x15;
    record->name = "Fake";
    record->guideFile = "fake.guide";
    record->plugLabel = "Plug a fake";
    record->prefsLabel = "Fake preferences...";
    return record;
}

FAKE_EXPORT void DeletePlugin(void* record) {
    free(record);
}
FAKE_EXPORT bool ActivatePlugin(void* record, bool on) {
    (void)record;
    return on;
}
FAKE_EXPORT char** GetPrefsPlugin(void* record, void* pool) {
    (void)record;
    (void)pool;
    return NULL;
}
FAKE_EXPORT void Reset(void* record) {
    (void)record;
}
FAKE_EXPORT void Emulate(void* record, uint32_t* signals) {
    (void)record;
    *signals |= 0x08;
}
#ifndef FAKE_WITHOUT_GETAUDIO
FAKE_EXPORT void GetAudio(void* record, int16_t* a, int16_t* b) {
    (void)record;
    *a = 1;
    *b = 2;
}
#endif
FAKE_EXPORT void Cursor(void* record) {
    (void)record;
}
FAKE_EXPORT void WriteIO(void* record, uint16_t port, uint8_t value) {
    (void)record;
    (void)port;
    (void)value;
}
FAKE_EXPORT void ReadIO(void* record, uint16_t port, uint8_t* value) {
    (void)record;
    (void)port;
    (void)value;
}
FAKE_EXPORT bool WriteMem(void* record, uint16_t address, uint8_t value) {
    (void)record;
    (void)address;
    (void)value;
    return false;
}
FAKE_EXPORT void ReadMem(void* record, uint16_t address, uint8_t* value) {
    (void)record;
    (void)address;
    (void)value;
}
FAKE_EXPORT void Printer(void* record, uint8_t value) {
    (void)record;
    (void)value;
}
FAKE_EXPORT void Joystick(void* record, uint8_t* value) {
    (void)record;
    (void)value;
}
FAKE_EXPORT void AnalogInput(void* record, int channel, uint8_t* value) {
    (void)record;
    (void)channel;
    (void)value;
}
FAKE_EXPORT void AcknowledgeInterrupt(void* record) {
    (void)record;
}
FAKE_EXPORT void ReturnInterrupt(void* record) {
    (void)record;
}
FAKE_EXPORT void HostGamepadList(void* record, void* list) {
    (void)record;
    (void)list;
}
FAKE_EXPORT void HostGamepadEvent(void* record, int pad, uint32_t buttons, int x, int y) {
    (void)record;
    (void)pad;
    (void)buttons;
    (void)x;
    (void)y;
}
FAKE_EXPORT void HostMouseEvent(void* record, int dx, int dy, uint32_t buttons) {
    (void)record;
    (void)dx;
    (void)dy;
    (void)buttons;
}
FAKE_EXPORT void HostLightDeviceDiodePulse(void* record, int x, int y) {
    (void)record;
    (void)x;
    (void)y;
}
FAKE_EXPORT void HostLightDeviceButton(void* record, bool pressed) {
    (void)record;
    (void)pressed;
}
