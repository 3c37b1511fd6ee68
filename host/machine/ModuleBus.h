// The machine's bus wired to a loaded Duoslot module: every access and every
// T-state goes to its entry points, audio samples are taken from the same
// clock when the audio output asks for them, and the signals it raises are
// collected.
//
// The caller holds the host's mutex while the machine runs (the module's
// emulation entry points rely on it); ModuleBus itself takes no lock.
#ifndef DUOSLOT_HOST_MACHINE_MODULEBUS_H
#define DUOSLOT_HOST_MACHINE_MODULEBUS_H

#include <cstdint>

#include "host/Module.h"
#include "host/machine/Audio.h"
#include "host/machine/Machine.h"

namespace machine {

enum : uint32_t {
    kSignalCursor = 0x02,
    kSignalCartridgeChange = 0x08,
    kFrameHz = 50,  // the CPC's display frame
};

// Final, so that a Machine built for it (BusClass<ModuleBus>) calls its
// functions directly, its clock inlined into the machine's loop.
class ModuleBus final : public MachineBus {
public:
    // Samples are taken at the times the audio output asks for (none when
    // the audio goes nowhere).
    ModuleBus(const Module& module, PluginData* record, AudioOutput* audio, bool cursorEveryFrame);

    void ReadMem(uint16_t address, uint8_t* value) override { readMem_(record_, address, value); }
    bool WriteMem(uint16_t address, uint8_t value) override {
        return writeMem_(record_, address, value);
    }
    void ReadIO(uint16_t port, uint8_t* value) override { readIO_(record_, port, value); }
    void WriteIO(uint16_t port, uint8_t value) override { writeIO_(record_, port, value); }
    // Stops the machine after a cartridge change, so that the host resets it
    // before the next instruction. Most instructions end before the next
    // event (a sample, a frame) is due: then it is only the calls.
    bool Clock(uint32_t tstates) override {
        if (tstates >= untilEvent_) return ClockToEvents(tstates);
        untilEvent_ -= tstates;
        EmulateFor(tstates);
        return (signals_ & kSignalCartridgeChange) == 0;
    }

    // The signal bits raised since the last call; the word starts again
    // from 0.
    uint32_t TakeSignals();
    uint64_t CartridgeChanges() const { return cartridgeChanges_; }
    uint64_t Cursors() const { return cursors_; }

private:
    // Emulate once per T-state. The locals keep the loop to the calls: the
    // module could reach the members through the signal word's address, so
    // the compiler would reload them on every turn.
    void EmulateFor(uint32_t tstates) {
        uint32_t signals = signals_;
        EmulateCalls(emulate_, record_, &signals, tstates);
        signals_ = signals;
    }
    // Four calls a turn, as most instructions take four T-states or more.
    static void EmulateCalls(decltype(Module::Emulate) emulate, PluginData* record,
                             uint32_t* signals, uint32_t tstates) {
        for (; tstates >= 4; tstates -= 4) {
            emulate(record, signals);
            emulate(record, signals);
            emulate(record, signals);
            emulate(record, signals);
        }
        for (; tstates > 0; --tstates) emulate(record, signals);
    }
    uint32_t NextEvent() const;
    bool ClockToEvents(uint32_t tstates);

    PluginData* record_;
    decltype(Module::Emulate) emulate_;
    decltype(Module::GetAudio) getAudio_;
    decltype(Module::Cursor) cursor_;
    decltype(Module::ReadMem) readMem_;
    decltype(Module::WriteMem) writeMem_;
    decltype(Module::ReadIO) readIO_;
    decltype(Module::WriteIO) writeIO_;
    AudioOutput* audio_;
    bool cursorEveryFrame_;
    uint32_t signals_ = 0;
    // T-states to the next event, counted down by Clock alone: the sample
    // and frame countdowns below are brought up to date only at an event,
    // by the span it was counted from.
    uint32_t untilEvent_;
    uint32_t eventSpan_;
    uint32_t untilSample_;
    int64_t untilFrame_ = kClockHz / kFrameHz;
    uint64_t cartridgeChanges_ = 0;
    uint64_t cursors_ = 0;
};

}  // namespace machine

#endif
