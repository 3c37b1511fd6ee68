// The start of the record that CreatePlugin returns: the seven fields a
// host reads, by position, before it knows anything else of the module.
//
// The module's PluginData (core/cardbay.h) begins with these fields and is
// checked against this declaration field for field; a host reads them
// through this declaration and never sees the rest of the record. Both
// sides include this header, so the layout is written down once.
#ifndef DUOSLOT_CORE_PLUGIN_HEADER_H
#define DUOSLOT_CORE_PLUGIN_HEADER_H

#include <cstddef>
#include <cstdint>

class BView;
// The whole instance record: the module's own, opaque to a host, which
// hands it back as the first argument of every entry point.
struct PluginData;

struct PluginHeader {
    uint32_t apiVersion;     // the version of the host's plugin interface: 7
    uint32_t capabilities;   // the capability word: 0x800018FA
    const char* name;        // the expansion's name (translated)
    const char* guideFile;   // "duoslot.cardbay.guide"
    const char* plugLabel;   // the label of the host's command that plugs it in
    const char* prefsLabel;  // the label of the host's entry for its preferences
    // The preferences view, not yet in any window. The host places it and
    // deletes it when it is done with it: DeletePlugin leaves it alone.
    BView* prefsView;
};

// 32-bit words first, then pointers, without gaps: the same on every
// processor the host runs on, whatever its pointer size.
static_assert(offsetof(PluginHeader, apiVersion) == 0, "header layout");
static_assert(offsetof(PluginHeader, capabilities) == 4, "header layout");
static_assert(offsetof(PluginHeader, name) == 8, "header layout");
static_assert(offsetof(PluginHeader, guideFile) == 8 + sizeof(char*), "header layout");
static_assert(offsetof(PluginHeader, plugLabel) == 8 + 2 * sizeof(char*), "header layout");
static_assert(offsetof(PluginHeader, prefsLabel) == 8 + 3 * sizeof(char*), "header layout");
static_assert(offsetof(PluginHeader, prefsView) == 8 + 4 * sizeof(char*), "header layout");
static_assert(sizeof(PluginHeader) == 8 + 5 * sizeof(char*), "header layout");

// The header at the start of a record from CreatePlugin.
inline const PluginHeader* Header(const PluginData* record) {
    return reinterpret_cast<const PluginHeader*>(record);
}

#endif
