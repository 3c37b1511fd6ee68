#include "host/machine/Machine.h"

#include "host/machine/MachineLoop.h"

#include <new>

namespace machine {

Machine::Machine(MachineBus* bus) : Machine(bus, BusClass<MachineBus>()) {}

Machine::Machine(MachineBus* bus, const Loop& loop)
    : bus_(bus), run_(loop.run), nextInterrupt_(InterruptTime(1)) {
    cpu_ = z80ex_create(loop.memoryRead, this, loop.memoryWrite, this, loop.portRead, this,
                        loop.portWrite, this, InterruptVector, this);
    if (cpu_ == nullptr) throw std::bad_alloc();
    Reset();
}

Machine::~Machine() {
    z80ex_destroy(cpu_);
}

void Machine::Reset() {
    z80ex_reset(cpu_);
    ended_ = false;
    halted_ = false;
    interruptPending_ = false;
    interruptCheck_ = nextInterrupt_;
    bus_->ResetLine();
}

uint16_t Machine::PC() const {
    return z80ex_get_reg(cpu_, regPC);
}

bool Machine::InsideInstruction() const {
    return z80ex_last_op_type(cpu_) != 0;
}

Registers Machine::GetRegisters() const {
    auto reg = [this](Z80_REG_T r) { return uint16_t(z80ex_get_reg(cpu_, r)); };
    Registers r;
    r.pc = reg(regPC);
    r.sp = reg(regSP);
    r.af = reg(regAF);
    r.bc = reg(regBC);
    r.de = reg(regDE);
    r.hl = reg(regHL);
    r.ix = reg(regIX);
    r.iy = reg(regIY);
    r.af2 = reg(regAF_);
    r.bc2 = reg(regBC_);
    r.de2 = reg(regDE_);
    r.hl2 = reg(regHL_);
    r.i = uint8_t(reg(regI));
    // z80ex counts the refresh register's low seven bits apart from bit 7,
    // which only LD R,A sets.
    r.r = uint8_t((reg(regR) & 0x7F) | (reg(regR7) & 0x80));
    r.im = uint8_t(reg(regIM));
    r.iff1 = reg(regIFF1) != 0;
    r.iff2 = reg(regIFF2) != 0;
    r.halted = z80ex_doing_halt(cpu_) != 0;
    return r;
}

uint32_t Machine::Interrupt() {
    if (tstates_ >= nextInterrupt_) {
        interruptPending_ = true;
        nextInterrupt_ = InterruptTime(++interrupts_ + 1);
    }
    uint32_t step = 0;
    if (interruptPending_) {
        step = uint32_t(z80ex_int(cpu_));
        if (step != 0) {
            interruptPending_ = halted_ = false;  // the interrupt ends a HALT
            ++accepted_;
        }
    }
    interruptCheck_ = interruptPending_ ? 0 : nextInterrupt_;
    return step;
}

bool Machine::EndsWithHalt() {
    halted_ = true;
    if (!z80ex_get_reg(cpu_, regIFF1)) ended_ = true;
    return ended_;
}

void Machine::Print(uint8_t value) {
    consoleMidLine_ = value != '\n';
    if (consoleSink_ != nullptr && (std::fputc(value, consoleSink_) == EOF ||
                                    (value == '\n' && std::fflush(consoleSink_) != 0))) {
        // A reader that went away (a closed pipe) ends the copy, not the
        // run.
        consoleSink_ = nullptr;
        consoleFailed_ = true;
    }
}

// IM 0 and IM 2 read the data bus; an undriven bus reads &FF, which in IM 0
// is RST &38, so a program that forgets IM 1 behaves as with it.
uint8_t Machine::InterruptVector(_z80_cpu_context*, void*) {
    return 0xFF;
}

}  // namespace machine
