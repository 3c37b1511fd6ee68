// Calls one entry point of the loaded module exactly N times, for
// bench/instructions.sh:
//   module_calls read-cartridge|read-page0|read-ram|read-unmapped|write-ram|emulate|audio N
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/module/Setup.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PATH N\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    // Text that is not a number gives 0, and for 0 or a negative count the loops make no call,
    // which leaves the cost of the setup alone.
    const long calls = strtol(argv[2], nullptr, 10);
    // A local, so that both returns below run its destructor, which deletes the temporary
    // cartridge; exit() would skip that.
    bench::Machine machine;
    const Module& m = machine.module();
    PluginData* record = machine.record();
    uint8_t byte = 0;
    // Gathers the results so that the final printf uses them; being unsigned, it may wrap around
    // on long runs.
    unsigned sum = 0;

    if (strcmp(path, "read-cartridge") == 0) {
        machine.Map(0x85);
        for (long i = 0; i < calls; ++i) {
            m.ReadMem(record, uint16_t(0xC000 | (i & 0x3FFF)), &byte);
            sum += byte;
        }
    } else if (strcmp(path, "read-page0") == 0) {
        // Lower area, page 0, below the bank-select zone at its top.
        machine.Map(0x85);
        for (long i = 0; i < calls; ++i) {
            m.ReadMem(record, uint16_t(i & 0x1FFF), &byte);
            sum += byte;
        }
    } else if (strcmp(path, "read-ram") == 0) {
        machine.Map(0xE5);
        for (long i = 0; i < calls; ++i) {
            m.ReadMem(record, uint16_t(0xC000 | (i & 0x3FFF)), &byte);
            sum += byte;
        }
    } else if (strcmp(path, "read-unmapped") == 0) {
        machine.Map(0x00);
        for (long i = 0; i < calls; ++i) {
            // Added, not ORed, since 0x4000 is also a bit of the mask: the reads run from 0x4000
            // to 0xBFFF.
            m.ReadMem(record, uint16_t(0x4000 + (i & 0x7FFF)), &byte);
            sum += byte;
        }
    } else if (strcmp(path, "write-ram") == 0) {
        machine.Map(0xE5);
        for (long i = 0; i < calls; ++i)
            sum += m.WriteMem(record, uint16_t(0xC000 | (i & 0x3FFF)), uint8_t(i));
    } else if (strcmp(path, "emulate") == 0) {
        // With the tick held off every call takes the same short path; otherwise each 16th would
        // add the tick's work to the count.
        machine.HoldTicks();
        uint32_t signals = 0;
        for (long i = 0; i < calls; ++i) m.Emulate(record, &signals);
        sum += signals;
    } else if (strcmp(path, "audio") == 0) {
        int16_t first = 0, second = 0;
        for (long i = 0; i < calls; ++i) {
            m.GetAudio(record, &first, &second);
            // The two samples are added as int, so they cannot overflow, and a negative total just
            // lowers the sum modulo 2^32.
            sum += unsigned(first + second);
        }
    } else {
        fprintf(stderr, "unknown path %s\n", path);
        return 2;
    }
    printf("%u\n", sum);
    return 0;
}
