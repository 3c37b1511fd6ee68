// Inside the module: the bus decoding's part in the instance's life.
#ifndef DUOSLOT_CORE_BUS_H
#define DUOSLOT_CORE_BUS_H

struct PluginData;

// Works the memory decode out again from rmr, rmr2 and romSelect; called
// whenever one of them changes.
void RemapAreas(PluginData* data);

#endif
