// The instance the module benchmarks run on: loaded as the host loads it,
// with a two-bank extended cartridge inserted through the preferences box and the
// latches set for the path being measured.
#ifndef DUOSLOT_BENCH_MODULE_SETUP_H
#define DUOSLOT_BENCH_MODULE_SETUP_H

#include <Window.h>
#include <pthread.h>

#include <string>

#include "host/Module.h"

namespace bench {

class Machine {
public:
    Machine();
    ~Machine();

    const Module& module() const { return fModule; }
    PluginData* record() const { return fRecord; }
    // Keeps Emulate from ticking until Reset.
    void HoldTicks();

    // Lower area page 0, upper area at &C000 as romSelect says.
    void Map(uint8_t romSelect);

private:
    Module fModule;
    pthread_mutex_t fMutex = PTHREAD_MUTEX_INITIALIZER;
    PluginData* fRecord = nullptr;
    BWindow* fWindow = nullptr;
    std::string fDir;
};

}  // namespace bench

#endif
