// The module's bus with the screen watching it: every OUT also goes to the
// screen, which follows the Gate Array and the CRTC; everything else passes
// straight through. Chosen once when a run is set up, only when the screen
// is drawn, so that a run without it pays nothing per access: final, so
// that a Machine built for it calls the module's bus directly.
#ifndef DUOSLOT_HOST_MACHINE_SCREENBUS_H
#define DUOSLOT_HOST_MACHINE_SCREENBUS_H

#include "host/machine/Machine.h"
#include "host/machine/ModuleBus.h"
#include "host/machine/Screen.h"

namespace machine {

class ScreenBus final : public MachineBus {
public:
    ScreenBus(ModuleBus* inner, Screen* screen) : inner_(inner), screen_(screen) {}

    void ReadMem(uint16_t address, uint8_t* value) override { inner_->ReadMem(address, value); }
    bool WriteMem(uint16_t address, uint8_t value) override {
        return inner_->WriteMem(address, value);
    }
    void ReadIO(uint16_t port, uint8_t* value) override { inner_->ReadIO(port, value); }
    void WriteIO(uint16_t port, uint8_t value) override {
        screen_->WriteIO(port, value);
        inner_->WriteIO(port, value);
    }
    bool Clock(uint32_t tstates) override { return inner_->Clock(tstates); }
    // The machine's reset line resets the Gate Array and the CRTC too.
    void ResetLine() override {
        screen_->Reset();
        inner_->ResetLine();
    }

private:
    ModuleBus* inner_;
    Screen* screen_;
};

}  // namespace machine

#endif
