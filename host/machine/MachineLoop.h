// The machine's loop and its z80ex callbacks, made for one class of bus.
//
// The loop steps the CPU and clocks the bus once per step, so its own work
// is counted per instruction and the bus's per T-state: made for a final
// class, the bus's functions are called directly and its clock is inlined,
// where MachineBus's virtual functions would cost a call per access and per
// step. Include this header where a Machine is built for a bus class of its
// own: Machine(bus, BusClass<Bus>()).
#ifndef DUOSLOT_HOST_MACHINE_MACHINELOOP_H
#define DUOSLOT_HOST_MACHINE_MACHINELOOP_H

#include <z80ex/z80ex.h>

#include <algorithm>

#include "host/machine/Machine.h"

namespace machine {

template <class Bus>
Machine::Machine(Bus* bus, BusClass<Bus>) : Machine(bus, LoopFor<Bus>()) {}

template <class Bus>
Machine::Loop Machine::LoopFor() {
    return {&RunOn<Bus>, &MemoryRead<Bus>, &MemoryWrite<Bus>, &PortRead<Bus>, &PortWrite<Bus>};
}

// One test a step for the end of the run and the interrupt: limit is the
// earlier of the two, 0 while every step must look (an interrupt pending,
// or the time up inside a prefixed instruction).
template <class Bus>
uint32_t Machine::RunOn(Machine* m, uint32_t tstates) {
    if (m->ended_) return 0;
    auto* bus = static_cast<Bus*>(m->bus_);
    _z80_cpu_context* cpu = m->cpu_;
    const uint64_t start = m->tstates_, end = start + tstates;
    uint64_t now = start, limit = 0;
    for (;;) {
        uint32_t step = 0;
        if (now >= limit) {
            if (now >= end && z80ex_last_op_type(cpu) == 0) break;
            if (now >= m->interruptCheck_) step = m->Interrupt();
            limit = now >= end ? 0 : std::min(end, m->interruptCheck_);
        }
        if (step == 0) step = uint32_t(z80ex_step(cpu));
        now += step;
        m->tstates_ = now;  // the bus may ask for the time
        bool more = bus->Clock(step);
        // Only a step that halts the CPU can end the program, and a halted
        // CPU runs nothing that could turn its interrupts off: it is asked
        // again once an interrupt has woken it.
        if (!m->halted_ && z80ex_doing_halt(cpu) != 0 && m->EndsWithHalt()) break;
        if (!more) break;
    }
    return uint32_t(now - start);
}

template <class Bus>
uint8_t Machine::MemoryRead(_z80_cpu_context*, uint16_t address, int, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint8_t value = m->ram_[address];
    static_cast<Bus*>(m->bus_)->ReadMem(address, &value);
    return value;
}

template <class Bus>
void Machine::MemoryWrite(_z80_cpu_context*, uint16_t address, uint8_t value, void* self) {
    auto* m = static_cast<Machine*>(self);
    if (!static_cast<Bus*>(m->bus_)->WriteMem(address, value)) m->ram_[address] = value;
}

template <class Bus>
uint8_t Machine::PortRead(_z80_cpu_context*, uint16_t port, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint8_t value = 0xFF;
    static_cast<Bus*>(m->bus_)->ReadIO(port, &value);
    return value;
}

template <class Bus>
void Machine::PortWrite(_z80_cpu_context*, uint16_t port, uint8_t value, void* self) {
    auto* m = static_cast<Machine*>(self);
    if ((port >> 8) == kConsolePortHigh) m->Print(value);
    static_cast<Bus*>(m->bus_)->WriteIO(port, value);
}

}  // namespace machine

#endif
