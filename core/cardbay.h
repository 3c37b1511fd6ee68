// The expansion's instance record and the entry points the host calls.
//
// The host loads Duoslot.cardbay, calls CreatePlugin with its tool types and
// its mutex, reads the header at the start of the record (PluginHeader), and
// from then on passes the record back as the first argument of every entry
// point. The entry points are declared from core/entrypoints.def.
#ifndef DUOSLOT_CORE_CARDBAY_H
#define DUOSLOT_CORE_CARDBAY_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "cartridge/CPR.h"
#include "core/PluginHeader.h"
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
    // Emulate calls left before the next YMTick, in the top four bits, 16
    // standing as 0 (cardbay.cpp says why).
    uint32_t ymCountdown;
    uint8_t cursorArmed;
    uint8_t cursorPending;
    uint32_t cartridgeChanged;
    pthread_mutex_t* mutex;  // the host's; guards cartridge changes

    // Derived from rmr, rmr2 and romSelect whenever they change: what each
    // 16 KB area of the address space maps to (see bus.cpp).
    uint32_t areaMap[4];
};

// The first seven fields are the header a host reads by position: they
// must be PluginHeader's, field for field.
static_assert(offsetof(PluginData, apiVersion) == offsetof(PluginHeader, apiVersion));
static_assert(offsetof(PluginData, capabilities) == offsetof(PluginHeader, capabilities));
static_assert(offsetof(PluginData, name) == offsetof(PluginHeader, name));
static_assert(offsetof(PluginData, guideFile) == offsetof(PluginHeader, guideFile));
static_assert(offsetof(PluginData, plugLabel) == offsetof(PluginHeader, plugLabel));
static_assert(offsetof(PluginData, prefsLabel) == offsetof(PluginHeader, prefsLabel));
static_assert(offsetof(PluginData, prefsView) == offsetof(PluginHeader, prefsView));
static_assert(offsetof(PluginData, cartridge) == sizeof(PluginHeader));

#define DUOSLOT_ENTRY_POINT(result, name, parameters) DUOSLOT_EXPORT result name parameters;
#include "core/entrypoints.def"
#undef DUOSLOT_ENTRY_POINT

#endif
