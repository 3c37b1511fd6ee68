// The instance's life and the per-step entry points. The bus entry points
// are in bus.cpp.
#include "core/cardbay.h"

#include "core/CartridgeToolType.h"
#include "core/bus.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "hostapi/HostServices.h"
#include "prefs/ControlBox.h"
#include "prefs/haiku.h"

namespace {

constexpr uint32_t kApiVersion = 7;
constexpr uint32_t kCapabilities = 0x800018FA;
const char kGuideFile[] = "duoslot.cardbay.guide";

constexpr uint32_t kSignalCursor = 0x02;
constexpr uint32_t kSignalCartridgeChanged = 0x08;
constexpr uint64_t kSixthMultiplier = 0x2AAAB;  // 2^20 / 6, rounded up
constexpr int kSixthShift = 20;

// ymCountdown holds the Emulate calls left before the next tick in its top
// four bits, so that counting a call is one subtraction whose own wraparound
// reloads the count: 1 goes to 0, the tick, and 0, which stands for 16, goes
// to 15. Every call thus writes the countdown through the same instruction,
// with no reload stored apart on the tick's way: measured on an AMD Zen 5,
// such a second store cost a busy program's module about 15 % of its time,
// though it ran on one call in sixteen.
constexpr uint32_t kCountdownCall = 1u << 28;
constexpr uint32_t kEmulateCallsPerTick = 16;

constexpr uint32_t CallsLeft(uint32_t calls) {
    return calls * kCountdownCall;  // 16 wraps round to 0
}

inline void CountCall(PluginData* data) {
    data->ymCountdown -= kCountdownCall;
    if (data->ymCountdown == 0) YMTick(&data->ym);
}

// The calls that have a signal to raise.
__attribute__((noinline)) void EmulateSlowly(PluginData* data, uint32_t* signals) {
    if (data->cartridgeChanged) {
        *signals |= kSignalCartridgeChanged;
        data->cartridgeChanged = 0;
    }
    if (data->cursorPending) {
        *signals |= kSignalCursor;
        data->cursorPending = 0;
    }
    CountCall(data);
}

// Nothing may be thrown across the host's interface: a view that can't be
// built is a failed creation.
ControlBox* BuildControlBox(PluginData* data, const char* initialPath) {
    try {
        return new ControlBox(data, initialPath);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

PluginData* CreatePlugin(char** toolTypes, pthread_mutex_t* mutex) {
    auto* data = static_cast<PluginData*>(calloc(1, sizeof(PluginData)));
    if (data == nullptr) return nullptr;
    const char* initialPath = FindCartridgeToolType(toolTypes);

    data->apiVersion = kApiVersion;
    data->capabilities = kCapabilities;
    data->name = GetString(kTextName);
    data->guideFile = kGuideFile;
    data->plugLabel = GetString(kTextPlugLabel);
    data->prefsLabel = GetString(kTextPrefsLabel);

    data->prefsView = BuildControlBox(data, initialPath);
    data->mutex = mutex;
    data->cartridge = nullptr;
    YMInit(&data->ym);
    RemapAreas(data);
    // A host that never calls Reset gets its first tick on the first call,
    // and from then on on every sixteenth.
    data->ymCountdown = CallsLeft(1);
    if (data->prefsView == nullptr) {
        DeletePlugin(data);
        return nullptr;
    }
    return data;
}

// The view belongs to the host once it has taken it; it is not deleted here.
void DeletePlugin(PluginData* data) {
    ejectCartridge(data);
    free(data);
}

bool ActivatePlugin(PluginData* data, bool activate) {
    if (activate) {
        data->cursorArmed = 0;
        memset(data->ram, 0, sizeof data->ram);
    }
    return activate;
}

char** GetPrefsPlugin(PluginData* data, void* pool) {
    auto** list = static_cast<char**>(AllocPooled(pool, 2 * sizeof(char*)));
    if (list == nullptr) return nullptr;
    list[0] = nullptr;
    list[1] = nullptr;
    if (data->cartridge != nullptr)
        list[0] = MakeToolType(pool, kCartridgeToolType, data->cartridge->path);
    return list;
}

void Reset(PluginData* data) {
    data->rmr = 0;
    data->rmr2 = 0;
    data->romSelect = 0;
    RemapAreas(data);
    YMReset(&data->ym);
    data->ymCountdown = CallsLeft(kEmulateCallsPerTick);
    data->cursorPending = 0;
}

// The host calls this on every T-state: one test for both rare cases, then
// the countdown.
void Emulate(PluginData* data, uint32_t* signals) {
    if (__builtin_expect((data->cartridgeChanged | data->cursorPending) != 0, 0))
        return EmulateSlowly(data, signals);
    CountCall(data);
}

void GetAudio(PluginData* data, int16_t* first, int16_t* second) {
    const uint16_t* level = data->ym.level;
    uint64_t sum = uint32_t(level[0]) + level[1] + level[2];
    // sum / 6 for every sum up to 3 * 65535 (at most 32767): the multiplier
    // fits an instruction's immediate, where the compiler's reciprocal for
    // any 32-bit sum needs a register loaded first.
    auto sample = int16_t(sum * kSixthMultiplier >> kSixthShift);
    *second = sample;
    *first = sample;
}

void Cursor(PluginData* data) {
    if (data->cursorArmed) data->cursorPending = 1;
}

void Printer(PluginData*, uint8_t) {}
void Joystick(PluginData*, uint8_t*) {}
void AnalogInput(PluginData*, int, uint8_t*) {}
void AcknowledgeInterrupt(PluginData*) {}
void ReturnInterrupt(PluginData*) {}
void HostGamepadList(PluginData*, void*) {}
void HostGamepadEvent(PluginData*, int, uint32_t, int, int) {}
void HostMouseEvent(PluginData*, int, int, uint32_t) {}
void HostLightDeviceDiodePulse(PluginData*, int, int) {}
void HostLightDeviceButton(PluginData*, bool) {}
