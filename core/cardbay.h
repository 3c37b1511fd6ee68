// The expansion's instance record and the entry points the host calls.
//
// The host loads Duoslot.cardbay, calls CreatePlugin with its tool types and
// its mutex, reads the header at the start of the record, and from then on
// passes the record back as the first argument of every entry point.
#ifndef DUOSLOT_CORE_CARDBAY_H
#define DUOSLOT_CORE_CARDBAY_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "cartridge/CPR.h"
#include "sound/YMZ294.h"

class ControlBox;

#define DUOSLOT_EXPORT extern "C" __attribute__((visibility("default")))

enum : uint32_t {
    kRamSize = 0x80000,  // 32 banks of 16 KB
};

struct PluginData {
    // The header the host reads: at the very start, in this order, no gaps.
    uint32_t apiVersion;
    uint32_t capabilities;
    const char* name;
    const char* guideFile;
    const char* plugLabel;
    const char* prefsLabel;
    ControlBox* prefsView;

    // The module's own state; the host never touches it.
    CartridgeImageData* cartridge;
    uint8_t ram[kRamSize];
    uint8_t rmr;        // Gate Array 100xxxxx: bit 2 lower ROM off, bit 3 upper ROM off
    uint8_t rmr2;       // Gate Array 101xxxxx: bits 0-2 lower ROM page
    uint8_t romSelect;  // last byte written to the upper-ROM select port
    YMData ym;
    int32_t ymCountdown;  // Emulate calls left before the next YMTick
    uint8_t cursorArmed;
    uint8_t cursorPending;
    uint32_t cartridgeChanged;
    pthread_mutex_t* mutex;  // the host's; guards cartridge changes

    // Derived from rmr, rmr2 and romSelect whenever they change: what each
    // 16 KB area of the address space maps to (see bus.cpp).
    uint32_t areaMap[4];
    // Derived: 1 while the next Emulate has more to do than count down, that
    // is while cursorPending is set or before Reset first loads ymCountdown.
    // With cartridgeChanged it makes the one test of Emulate's common path.
    // Only the emulation thread writes it (CreatePlugin, Cursor, Reset,
    // Emulate), so a cartridge change on the window thread, which Cursor and
    // Reset may overlap, shares no field with them.
    uint32_t slowEmulate;
};

// The host reads these seven fields by position, so their layout is part of
// the interface: 32-bit words first, then pointers, packed without gaps.
static_assert(offsetof(PluginData, apiVersion) == 0, "header layout");
static_assert(offsetof(PluginData, capabilities) == 4, "header layout");
static_assert(offsetof(PluginData, name) == 8, "header layout");
static_assert(offsetof(PluginData, guideFile) == 8 + sizeof(char*), "header layout");
static_assert(offsetof(PluginData, plugLabel) == 8 + 2 * sizeof(char*), "header layout");
static_assert(offsetof(PluginData, prefsLabel) == 8 + 3 * sizeof(char*), "header layout");
static_assert(offsetof(PluginData, prefsView) == 8 + 4 * sizeof(char*), "header layout");

DUOSLOT_EXPORT PluginData* CreatePlugin(char** toolTypes, pthread_mutex_t* mutex);
DUOSLOT_EXPORT void DeletePlugin(PluginData* data);
DUOSLOT_EXPORT bool ActivatePlugin(PluginData* data, bool activate);
DUOSLOT_EXPORT char** GetPrefsPlugin(PluginData* data, void* pool);
DUOSLOT_EXPORT void Reset(PluginData* data);
DUOSLOT_EXPORT void Emulate(PluginData* data, uint32_t* signals);
DUOSLOT_EXPORT void GetAudio(PluginData* data, int16_t* first, int16_t* second);
DUOSLOT_EXPORT void Cursor(PluginData* data);

DUOSLOT_EXPORT void WriteIO(PluginData* data, uint16_t port, uint8_t value);
DUOSLOT_EXPORT void ReadIO(PluginData* data, uint16_t port, uint8_t* value);
DUOSLOT_EXPORT bool WriteMem(PluginData* data, uint16_t address, uint8_t value);
DUOSLOT_EXPORT void ReadMem(PluginData* data, uint16_t address, uint8_t* value);

// Part of the host's interface; this expansion has nothing to do in them.
DUOSLOT_EXPORT void Printer(PluginData* data, uint8_t value);
DUOSLOT_EXPORT void Joystick(PluginData* data, uint8_t* value);
DUOSLOT_EXPORT void AnalogInput(PluginData* data, int channel, uint8_t* value);
DUOSLOT_EXPORT void AcknowledgeInterrupt(PluginData* data);
DUOSLOT_EXPORT void ReturnInterrupt(PluginData* data);
DUOSLOT_EXPORT void HostGamepadList(PluginData* data, void* list);
DUOSLOT_EXPORT void HostGamepadEvent(PluginData* data, int pad, uint32_t buttons, int x, int y);
DUOSLOT_EXPORT void HostMouseEvent(PluginData* data, int dx, int dy, uint32_t buttons);
DUOSLOT_EXPORT void HostLightDeviceDiodePulse(PluginData* data, int x, int y);
DUOSLOT_EXPORT void HostLightDeviceButton(PluginData* data, bool pressed);

#endif
