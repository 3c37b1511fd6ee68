// The floor duoslot-host is measured against: what running a cartridge's
// program costs before the host's own code and the module's work.
//
//   bare   z80ex alone, its memory a flat 64 KB array: a read returns the
//          array's byte, a write stores into it, IN reads &FF and OUT goes
//          nowhere; the 300 Hz interrupt and the end of a program (DI, then
//          HALT) are kept as the host's machine keeps them.
//   calls  bare, plus the calls the host makes across the module's
//          interface, at its rates, into functions that do nothing
//          (floor_calls.so, loaded as the module is): ReadMem on every
//          memory read, WriteMem on every write (the array takes the byte,
//          as the functions return false), ReadIO and WriteIO on every IN
//          and OUT, Emulate on every T-state and GetAudio on every tick of
//          the sound generator (every 16 T-states), in the cheapest loop
//          that makes them: Emulate four calls a turn (of the shapes tried,
//          a call a turn took 8-11 % longer, a jump into a row of calls
//          3-7 %), then GetAudio for each tick the step passed.
//
// Both are fixed: the host's speed is told as its time over theirs for the
// same emulated time of the same program, so that a ratio can only fall by
// making the host faster.
//
//   module calls's loop with the loaded module behind it in place of the
//          empty functions, and the machine's RAM in place of the flat
//          memory: no floor, but the line between the module's work (its
//          time over calls) and the host's own code (the host's over it).
//          --empty Emulate,GetAudio calls the empty functions in place of
//          those named, so that what is left of the module's time is told
//          apart (Emulate's includes the sound generator's ticks).
//
// The flat 64 KB is what the CPU sees through the expansion at --from
// seconds: up to then the program runs through the loaded module, untimed
// (a program that switches banks and maps RAM while it starts, as the demo
// does, has done so), and the measured run goes on with the same CPU. From
// there the program must leave the mapping alone and write only to the
// machine's RAM, so that the flat memory runs it as the expansion would:
// a program that ends shows it, ending on the same T-state as in
// duoslot-host.
//
//   floor_bench bare|calls|module CARTRIDGE [--seconds N] [--from S]
//               [--empty NAME,...] [--module PATH]
//
// N is the emulated time at which the run stops unless the program has
// ended first (default 1000), as duoslot-host's --seconds; S defaults to 0.
// PATH is the module (default: the one built beside floor_bench), so that
// two builds of it can be compared on the same floor.
// The cartridge is copied first, so that the program's flash writes leave
// the file alone. The module's trace lines are dropped. Prints, on standard
// error, as duoslot-host does:
//   floor_bench: bare: emulated 13.710 s in 0.129 s (106.6x real time), ...
// where the emulated time is the measured part alone.
#include <Box.h>
#include <StandIn.h>
#include <View.h>
#include <Window.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <z80ex/z80ex.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/Module.h"
#include "host/Views.h"
#include "host/machine/Machine.h"
#include "hostapi/HostServices.h"
#include "tests/support/Files.h"

namespace {

using machine::InterruptTime;
using machine::kClockHz;
constexpr uint32_t kTickTStates = 16;  // the sound generator's, a GetAudio each

// The CPU and its time, the same through the start and the measured run.
struct Cpu {
    Z80EX_CONTEXT* z80 = nullptr;
    uint64_t now = 0;
    uint64_t interrupts = 0;  // requests raised
    uint64_t nextInterrupt = InterruptTime(1);
    bool pending = false;  // raised, not yet accepted
    bool halted = false;   // since the last interrupt
    bool ended = false;
};

// Runs whole instructions until end, or until DI then HALT; clock(step)
// after every step. One test a step for both the end and the interrupt.
template <class Clock>
void Run(Cpu* cpu, uint64_t end, Clock clock) {
    Z80EX_CONTEXT* z80 = cpu->z80;
    uint64_t now = cpu->now, limit = 0;
    for (;;) {
        uint32_t step = 0;
        if (now >= limit) {
            if (now >= end && z80ex_last_op_type(z80) == 0) break;
            if (now >= cpu->nextInterrupt) {
                cpu->pending = true;
                cpu->nextInterrupt = InterruptTime(++cpu->interrupts + 1);
            }
            if (cpu->pending) {
                step = uint32_t(z80ex_int(z80));
                if (step != 0) cpu->pending = cpu->halted = false;
            }
            limit = now >= end || cpu->pending ? 0 : std::min(end, cpu->nextInterrupt);
        }
        if (step == 0) step = uint32_t(z80ex_step(z80));
        now += step;
        clock(step);
        if (!cpu->halted && z80ex_doing_halt(z80) != 0) {
            cpu->halted = true;
            if (z80ex_get_reg(z80, regIFF1) == 0) {
                cpu->ended = true;
                break;
            }
        }
    }
    cpu->now = now;
}

uint8_t InterruptVector(Z80EX_CONTEXT*, void*) {
    return 0xFF;
}

// 64 KB of memory and the entry points behind it: for the start (and the
// module variant, which goes on from it) the machine's own RAM with the
// module on the bus, as the host's machine has it; for the measured run of
// bare and calls the flat memory, and for calls the empty functions.
struct Flat {
    uint8_t memory[0x10000];
    PluginData* record;
    decltype(Module::Emulate) emulate;
    decltype(Module::GetAudio) getAudio;
    decltype(Module::ReadMem) readMem;
    decltype(Module::WriteMem) writeMem;
    decltype(Module::ReadIO) readIO;
    decltype(Module::WriteIO) writeIO;
};

uint8_t BareRead(Z80EX_CONTEXT*, uint16_t address, int, void* self) {
    return static_cast<Flat*>(self)->memory[address];
}
void BareWrite(Z80EX_CONTEXT*, uint16_t address, uint8_t value, void* self) {
    static_cast<Flat*>(self)->memory[address] = value;
}
uint8_t BareIn(Z80EX_CONTEXT*, uint16_t, void*) {
    return 0xFF;
}
void BareOut(Z80EX_CONTEXT*, uint16_t, uint8_t, void*) {}

uint8_t CallsRead(Z80EX_CONTEXT*, uint16_t address, int, void* self) {
    auto* f = static_cast<Flat*>(self);
    uint8_t value = f->memory[address];
    f->readMem(f->record, address, &value);
    return value;
}
void CallsWrite(Z80EX_CONTEXT*, uint16_t address, uint8_t value, void* self) {
    auto* f = static_cast<Flat*>(self);
    if (!f->writeMem(f->record, address, value)) f->memory[address] = value;
}
uint8_t CallsIn(Z80EX_CONTEXT*, uint16_t port, void* self) {
    auto* f = static_cast<Flat*>(self);
    uint8_t value = 0xFF;
    f->readIO(f->record, port, &value);
    return value;
}
void CallsOut(Z80EX_CONTEXT*, uint16_t port, uint8_t value, void* self) {
    auto* f = static_cast<Flat*>(self);
    f->writeIO(f->record, port, value);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: floor_bench bare|calls|module CARTRIDGE [--seconds N] [--from S]\n");
    return 2;
}

// The empty entry points, or null (said).
void* EmptyCalls() {
    void* library = dlopen(FLOOR_CALLS_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::fprintf(stderr, "floor_bench: %s\n", dlerror());
    return library;
}

template <class Function>
bool Resolve(void* library, const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    if (*slot != nullptr) return true;
    std::fprintf(stderr, "floor_bench: %s: no %s\n", FLOOR_CALLS_PATH, name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string variant = argv[1];
    const std::string cartridge = argv[2];
    if (variant != "bare" && variant != "calls" && variant != "module") return Usage();
    double seconds = 1000, from = 0;
    bool emptyEmulate = false, emptyGetAudio = false;
    std::string modulePath = DUOSLOT_MODULE_PATH;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 == argc) return Usage();
        if (std::strcmp(argv[i], "--empty") == 0) {
            if (variant != "module") return Usage();
            std::string names = argv[i + 1];
            for (size_t at = 0; at <= names.size();) {
                size_t comma = std::min(names.find(',', at), names.size());
                std::string name = names.substr(at, comma - at);
                if (name == "Emulate")
                    emptyEmulate = true;
                else if (name == "GetAudio")
                    emptyGetAudio = true;
                else
                    return Usage();
                at = comma + 1;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--module") == 0) {
            modulePath = argv[i + 1];
            continue;
        }
        char* end = nullptr;
        double value = std::strtod(argv[i + 1], &end);
        if (end == argv[i + 1] || *end != '\0' || value < 0) return Usage();
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = value;
        else if (std::strcmp(argv[i], "--from") == 0)
            from = value;
        else
            return Usage();
    }
    if (from > seconds) return Usage();
    // The module's trace lines go to standard output; nothing else does.
    int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);

    support::TempFolder folder("duoslot-floor");
    std::string copy = folder.File(std::filesystem::path(cartridge).filename().string());
    std::error_code failed;
    std::filesystem::copy_file(cartridge, copy, failed);
    if (failed) {
        std::fprintf(stderr, "floor_bench: %s: %s\n", cartridge.c_str(), failed.message().c_str());
        return 2;
    }

    // The start, through the module, as duoslot-host starts an instance.
    static Module module;
    std::string error;
    if (!OpenModule(modulePath.c_str(), &module, &error)) {
        std::fprintf(stderr, "floor_bench: %s\n", error.c_str());
        return 2;
    }
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    const Module& m = module;
    static Flat start;  // its memory the machine's RAM, zeros at the power-on
    start.record = m.CreatePlugin(nullptr, &mutex);
    start.emulate = m.Emulate;
    start.getAudio = m.GetAudio;
    start.readMem = m.ReadMem;
    start.writeMem = m.WriteMem;
    start.readIO = m.ReadIO;
    start.writeIO = m.WriteIO;
    m.ActivatePlugin(start.record, true);
    m.Reset(start.record);
    BView* view = Header(start.record)->prefsView;
    auto* window = new BWindow("floor_bench");
    window->Run();
    window->AddChild(view);
    FindView<PopASL>(view)->Choose(copy.c_str());
    standin::Sync(window);

    Cpu cpu;
    cpu.z80 = z80ex_create(CallsRead, &start, CallsWrite, &start, CallsIn, &start, CallsOut, &start,
                           InterruptVector, nullptr);
    z80ex_reset(cpu.z80);
    Run(&cpu, uint64_t(from * kClockHz), [](uint32_t) {});
    // z80ex can't be put into a HALT: the measured run starts on an
    // instruction that is not one.
    while (!cpu.ended && (z80ex_doing_halt(cpu.z80) != 0 || z80ex_last_op_type(cpu.z80) != 0))
        Run(&cpu, cpu.now + 1, [](uint32_t) {});
    const uint64_t measuredFrom = cpu.now;

    // What the CPU sees, the upper area before the lower one, whose top
    // may switch banks as it is read.
    static Flat flat;
    for (uint32_t a = 0x4000; a < 0x14000; ++a) {
        uint16_t address = uint16_t(a);
        flat.memory[address] = start.memory[address];
        m.ReadMem(start.record, address, &flat.memory[address]);
    }
    auto finish = [&] {
        window->RemoveChild(view);
        window->Quit();
        m.DeletePlugin(start.record);
        delete view;
        CloseModule(&module);
    };

    if (variant == "bare") {
        finish();
        z80ex_set_memread_callback(cpu.z80, BareRead, &flat);
        z80ex_set_memwrite_callback(cpu.z80, BareWrite, &flat);
        z80ex_set_portread_callback(cpu.z80, BareIn, &flat);
        z80ex_set_portwrite_callback(cpu.z80, BareOut, &flat);
    } else if (variant == "calls") {
        finish();
        void* library = EmptyCalls();
        if (library == nullptr) return 2;
        // Never read through: the empty functions take it and do nothing.
        static char record[64];
        flat.record = reinterpret_cast<PluginData*>(record);
        if (!Resolve(library, "Emulate", &flat.emulate) ||
            !Resolve(library, "GetAudio", &flat.getAudio) ||
            !Resolve(library, "ReadMem", &flat.readMem) ||
            !Resolve(library, "WriteMem", &flat.writeMem) ||
            !Resolve(library, "ReadIO", &flat.readIO) ||
            !Resolve(library, "WriteIO", &flat.writeIO))
            return 2;
        z80ex_set_memread_callback(cpu.z80, CallsRead, &flat);
        z80ex_set_memwrite_callback(cpu.z80, CallsWrite, &flat);
        z80ex_set_portread_callback(cpu.z80, CallsIn, &flat);
        z80ex_set_portwrite_callback(cpu.z80, CallsOut, &flat);
    } else if (emptyEmulate || emptyGetAudio) {
        // The start's callbacks go on as they are: the module's.
        void* library = EmptyCalls();
        if (library == nullptr || (emptyEmulate && !Resolve(library, "Emulate", &start.emulate)) ||
            (emptyGetAudio && !Resolve(library, "GetAudio", &start.getAudio)))
            return 2;
    }

    const uint64_t end = uint64_t(seconds * kClockHz);
    auto began = std::chrono::steady_clock::now();
    if (variant == "bare") {
        Run(&cpu, end, [](uint32_t) {});
    } else {
        const Flat& calls = variant == "module" ? start : flat;
        auto* emulate = calls.emulate;
        auto* getAudio = calls.getAudio;
        PluginData* record = calls.record;
        uint32_t signals = 0, tick = 0;
        int16_t first, second;
        Run(&cpu, end, [&](uint32_t step) {
            uint32_t n = step;
            for (; n >= 4; n -= 4) {
                emulate(record, &signals);
                emulate(record, &signals);
                emulate(record, &signals);
                emulate(record, &signals);
            }
            for (; n > 0; --n) emulate(record, &signals);
            for (tick += step; tick >= kTickTStates; tick -= kTickTStates)
                getAudio(record, &first, &second);
        });
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    double emulated = double(cpu.now - measuredFrom) / kClockHz;
    std::fprintf(stderr,
                 "floor_bench: %s: emulated %.3f s in %.3f s (%.1fx real time), from %.3f s: %s "
                 "at %.3f s, PC=&%04X\n",
                 variant.c_str(), emulated, wall, wall > 0 ? emulated / wall : 0.0,
                 double(measuredFrom) / kClockHz,
                 cpu.ended ? "the program ended" : "time limit reached", double(cpu.now) / kClockHz,
                 unsigned(z80ex_get_reg(cpu.z80, regPC)));
    z80ex_destroy(cpu.z80);
    if (variant == "module") finish();
    return 0;
}
