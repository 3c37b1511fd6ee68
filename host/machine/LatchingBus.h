// A bus with the ROM latches (RomLatches) kept beside it: the machine's bus
// for --dump-expansion-ram when neither the bus log nor the debugger runs,
// which would keep them too. Inner is the module's bus, or the screen's in
// front of it.
#ifndef DUOSLOT_HOST_MACHINE_LATCHINGBUS_H
#define DUOSLOT_HOST_MACHINE_LATCHINGBUS_H

#include <cstdint>

#include "host/machine/Machine.h"
#include "host/machine/RomLatches.h"

namespace machine {

// Final, and calling Inner (a final class too) directly, so that a machine
// made for it (BusClass<LatchingBus<Inner>>) pays only for the OUTs it
// watches.
template <class Inner>
class LatchingBus final : public MachineBus {
public:
    explicit LatchingBus(Inner* inner) : inner_(inner) {}

    void ReadMem(uint16_t address, uint8_t* value) override { inner_->ReadMem(address, value); }
    bool WriteMem(uint16_t address, uint8_t value) override {
        return inner_->WriteMem(address, value);
    }
    void ReadIO(uint16_t port, uint8_t* value) override { inner_->ReadIO(port, value); }
    void WriteIO(uint16_t port, uint8_t value) override {
        latches_.Write(port, value);
        inner_->WriteIO(port, value);
    }
    bool Clock(uint32_t tstates) override { return inner_->Clock(tstates); }
    void ResetLine() override {
        latches_.Reset();
        inner_->ResetLine();
    }

    const RomLatches& Latches() const { return latches_; }

private:
    Inner* inner_;
    RomLatches latches_;
};

}  // namespace machine

#endif
