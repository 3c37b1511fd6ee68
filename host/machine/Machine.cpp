#include "host/machine/Machine.h"

#include <z80ex/z80ex.h>

#include <new>

namespace machine {

namespace {

// T-state at which interrupt request n falls: n / 300 s, rounded up.
uint64_t InterruptTime(uint64_t n) {
    return (n * kClockHz + kInterruptHz - 1) / kInterruptHz;
}

}  // namespace

Machine::Machine(MachineBus* bus) : bus_(bus), nextInterrupt_(InterruptTime(1)) {
    cpu_ = z80ex_create(MemoryRead, this, MemoryWrite, this, PortRead, this, PortWrite, this,
                        InterruptVector, this);
    if (cpu_ == nullptr) throw std::bad_alloc();
    Reset();
}

Machine::~Machine() {
    z80ex_destroy(cpu_);
}

void Machine::Reset() {
    z80ex_reset(cpu_);
    ended_ = false;
    interruptPending_ = false;
}

uint16_t Machine::PC() const {
    return z80ex_get_reg(cpu_, regPC);
}

uint32_t Machine::Run(uint32_t tstates) {
    uint32_t run = 0;
    while (run < tstates && !ended_) {
        if (tstates_ >= nextInterrupt_) {
            interruptPending_ = true;
            nextInterrupt_ = InterruptTime(++interrupts_ + 1);
        }
        uint32_t step = 0;
        if (interruptPending_) {
            step = z80ex_int(cpu_);
            if (step != 0) interruptPending_ = false;
        }
        if (step == 0) step = z80ex_step(cpu_);
        run += step;
        tstates_ += step;
        bool more = bus_->Clock(step);
        if (z80ex_doing_halt(cpu_) && !z80ex_get_reg(cpu_, regIFF1)) ended_ = true;
        if (!more) break;
    }
    return run;
}

uint8_t Machine::MemoryRead(_z80_cpu_context*, uint16_t address, int, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint8_t value = m->ram_[address];
    m->bus_->ReadMem(address, &value);
    return value;
}

void Machine::MemoryWrite(_z80_cpu_context*, uint16_t address, uint8_t value, void* self) {
    auto* m = static_cast<Machine*>(self);
    if (!m->bus_->WriteMem(address, value)) m->ram_[address] = value;
}

uint8_t Machine::PortRead(_z80_cpu_context*, uint16_t port, void* self) {
    auto* m = static_cast<Machine*>(self);
    uint8_t value = 0xFF;
    m->bus_->ReadIO(port, &value);
    return value;
}

void Machine::PortWrite(_z80_cpu_context*, uint16_t port, uint8_t value, void* self) {
    auto* m = static_cast<Machine*>(self);
    if ((port >> 8) == kConsolePortHigh) {
        m->console_.push_back(char(value));
        if (m->consoleSink_ != nullptr) {
            std::fputc(value, m->consoleSink_);
            if (value == '\n') std::fflush(m->consoleSink_);
        }
    }
    m->bus_->WriteIO(port, value);
}

// IM 0 and IM 2 read the data bus; an undriven bus reads &FF, which in IM 0
// is RST &38, so a program that forgets IM 1 behaves as with it.
uint8_t Machine::InterruptVector(_z80_cpu_context*, void*) {
    return 0xFF;
}

}  // namespace machine
