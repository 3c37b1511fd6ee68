/* The entry points the host calls while it emulates, with the module's
   names and signatures and nothing in them: floor_bench loads this library
   as the host loads the module and calls these through the pointers dlsym
   gives, so that what it measures is the price of the calls alone. */
#include <stdbool.h>
#include <stdint.h>

#define FLOOR_EXPORT __attribute__((visibility("default")))

typedef struct PluginData PluginData;

FLOOR_EXPORT void Emulate(PluginData* data, uint32_t* signals) {
    (void)data;
    (void)signals;
}

FLOOR_EXPORT void GetAudio(PluginData* data, int16_t* first, int16_t* second) {
    (void)data;
    (void)first;
    (void)second;
}

FLOOR_EXPORT void WriteIO(PluginData* data, uint16_t port, uint8_t value) {
    (void)data;
    (void)port;
    (void)value;
}

FLOOR_EXPORT void ReadIO(PluginData* data, uint16_t port, uint8_t* value) {
    (void)data;
    (void)port;
    (void)value;
}

FLOOR_EXPORT bool WriteMem(PluginData* data, uint16_t address, uint8_t value) {
    (void)data;
    (void)address;
    (void)value;
    return false;
}

FLOOR_EXPORT void ReadMem(PluginData* data, uint16_t address, uint8_t* value) {
    (void)data;
    (void)address;
    (void)value;
}
