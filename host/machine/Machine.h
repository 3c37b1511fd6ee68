// A Z80 machine around the expansion: a z80ex core at 4 MHz with 64 KB of
// RAM of its own and no firmware. After a reset it runs whatever the
// expansion maps at &0000, as a console runs its cartridge.
//
// Every memory read starts from the machine's RAM byte and is then offered
// to the bus, which may overwrite it; a write reaches the RAM only when the
// bus does not take it. Every OUT goes to the bus with its full 16-bit port,
// every IN starts from &FF. The Gate Array's interrupt comes 300 times per
// emulated second (the program chooses IM 1) and stays pending until the
// CPU accepts it.
//
// Two conventions for the programs it runs:
// - console: a byte OUT to a port &FBxx is also printed as text. The
//   expansion decodes nothing there (bit 13 set keeps the ROM select away,
//   bits 15-14 = 11 the Gate Array).
// - end: DI followed by HALT stops the machine.
#ifndef DUOSLOT_HOST_MACHINE_MACHINE_H
#define DUOSLOT_HOST_MACHINE_MACHINE_H

#include <cstdint>
#include <cstdio>

struct _z80_cpu_context;

namespace machine {

enum : uint32_t {
    kClockHz = 4000000,
    kInterruptHz = 300,
    kRamSize = 0x10000,
};
enum : uint8_t {
    kConsolePortHigh = 0xFB,
};

// T-state at which interrupt request n falls: n / 300 s, rounded up.
inline uint64_t InterruptTime(uint64_t n) {
    return (n * kClockHz + kInterruptHz - 1) / kInterruptHz;
}

// What the CPU's bus reaches beyond the machine's own RAM.
class MachineBus {
public:
    virtual ~MachineBus() = default;
    // value holds the machine's RAM byte on entry.
    virtual void ReadMem(uint16_t address, uint8_t* value) = 0;
    // true: the bus took the byte and the RAM keeps its old value.
    virtual bool WriteMem(uint16_t address, uint8_t value) = 0;
    // value holds &FF on entry.
    virtual void ReadIO(uint16_t port, uint8_t* value) = 0;
    virtual void WriteIO(uint16_t port, uint8_t value) = 0;
    // tstates T-states have passed since the last call. false asks the
    // machine to return from Run before the next instruction.
    virtual bool Clock(uint32_t tstates) = 0;
    // The machine's reset line: what on the bus follows the machine's state
    // starts again. The CPU has been reset when this is called.
    virtual void ResetLine() {}
};

// The Z80's registers between two instructions.
struct Registers {
    uint16_t pc, sp, af, bc, de, hl, ix, iy;
    uint16_t af2, bc2, de2, hl2;  // the alternate set
    uint8_t i, r, im;
    bool iff1, iff2, halted;
};

// Machine's constructor for a bus of class Bus: see MachineLoop.h.
template <class Bus>
struct BusClass {};

class Machine {
public:
    // Every access and every clock go through the bus's virtual functions.
    explicit Machine(MachineBus* bus);
    // For a bus of a final class: the machine's loop and its callbacks are
    // made for Bus, so that its functions are called directly and its clock
    // is inlined into the loop. Defined in MachineLoop.h.
    template <class Bus>
    Machine(Bus* bus, BusClass<Bus>);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The CPU's reset: PC 0, IM 0, interrupts off. RAM and time are kept.
    void Reset();

    // Runs whole instructions until at least tstates T-states have passed,
    // the program has ended or the bus asked to stop. Returns the T-states
    // run. An instruction with a prefix byte is run to its end, so Run
    // always returns between two instructions unless the bus stopped it.
    uint32_t Run(uint32_t tstates) { return run_(this, tstates); }

    // DI followed by HALT was executed.
    bool Ended() const { return ended_; }
    uint64_t TStates() const { return tstates_; }
    double Seconds() const { return double(tstates_) / kClockHz; }

    uint8_t* Ram() { return ram_; }
    const uint8_t* Ram() const { return ram_; }

    // The console text goes to sink as it comes, a line at a time (flushed
    // at each line feed), and nothing of it is kept: a program may print
    // for as long as it runs.
    void SetConsoleSink(FILE* sink) {
        consoleSink_ = sink;
        consoleFailed_ = false;
    }
    // A write to the sink failed: the sink was dropped.
    bool ConsoleFailed() const { return consoleFailed_; }
    // The last console byte was no line feed: a line is still open.
    bool ConsoleMidLine() const { return consoleMidLine_; }

    uint16_t PC() const;
    Registers GetRegisters() const;
    // The last step was a prefix byte: the instruction it starts is still
    // to run, and PC() points inside it.
    bool InsideInstruction() const;
    // Interrupts the CPU has accepted so far: a step that accepts one runs
    // no instruction.
    uint64_t InterruptsAccepted() const { return accepted_; }

private:
    // The loop and the z80ex callbacks, made for one class of bus.
    struct Loop {
        uint32_t (*run)(Machine*, uint32_t);
        uint8_t (*memoryRead)(_z80_cpu_context*, uint16_t, int, void*);
        void (*memoryWrite)(_z80_cpu_context*, uint16_t, uint8_t, void*);
        uint8_t (*portRead)(_z80_cpu_context*, uint16_t, void*);
        void (*portWrite)(_z80_cpu_context*, uint16_t, uint8_t, void*);
    };
    template <class Bus>
    static Loop LoopFor();

    Machine(MachineBus* bus, const Loop& loop);

    template <class Bus>
    static uint32_t RunOn(Machine* m, uint32_t tstates);
    template <class Bus>
    static uint8_t MemoryRead(_z80_cpu_context*, uint16_t address, int m1, void* self);
    template <class Bus>
    static void MemoryWrite(_z80_cpu_context*, uint16_t address, uint8_t value, void* self);
    template <class Bus>
    static uint8_t PortRead(_z80_cpu_context*, uint16_t port, void* self);
    template <class Bus>
    static void PortWrite(_z80_cpu_context*, uint16_t port, uint8_t value, void* self);
    static uint8_t InterruptVector(_z80_cpu_context*, void* self);

    // Raises the interrupt request that has fallen due and offers the CPU
    // the pending one: the T-states of its acceptance, or 0.
    uint32_t Interrupt();
    // The step just run halted the CPU: with interrupts off nothing can
    // wake it, and the program has ended. Returns Ended().
    bool EndsWithHalt();
    void Print(uint8_t value);

    MachineBus* bus_;
    _z80_cpu_context* cpu_;
    uint32_t (*run_)(Machine*, uint32_t);
    uint64_t tstates_ = 0;
    uint64_t interrupts_ = 0;        // interrupt requests raised so far
    uint64_t accepted_ = 0;          // and accepted
    uint64_t nextInterrupt_;         // T-state of the next request
    bool interruptPending_ = false;  // raised, not yet accepted
    // The T-state from which the loop must call Interrupt: the next
    // request's, or 0 while one is pending.
    uint64_t interruptCheck_ = 0;
    bool halted_ = false;  // halted since the last interrupt or reset
    bool ended_ = false;
    bool consoleMidLine_ = false;
    FILE* consoleSink_ = nullptr;
    bool consoleFailed_ = false;
    uint8_t ram_[kRamSize] = {};
};

}  // namespace machine

#endif
