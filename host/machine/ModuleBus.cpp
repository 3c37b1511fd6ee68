#include "host/machine/ModuleBus.h"

namespace machine {

ModuleBus::ModuleBus(const Module& module, PluginData* record, uint32_t rate, WavWriter* wav,
                     bool cursorEveryFrame)
    : record_(record),
      emulate_(module.Emulate),
      getAudio_(module.GetAudio),
      cursor_(module.Cursor),
      readMem_(module.ReadMem),
      writeMem_(module.WriteMem),
      readIO_(module.ReadIO),
      writeIO_(module.WriteIO),
      rate_(rate),
      wav_(wav),
      cursorEveryFrame_(cursorEveryFrame),
      untilSample_(uint32_t(SampleTime(1))) {}

bool ModuleBus::Clock(uint32_t tstates) {
    if (cursorEveryFrame_) {
        untilFrame_ -= tstates;
        if (untilFrame_ <= 0) {
            cursor_(record_);
            untilFrame_ += kClockHz / kFrameHz;
        }
    }
    // Most instructions end before the next sample is due: then it is only
    // the calls. The locals keep the loop to the call itself; the module
    // could reach the members through the signal word's address, so the
    // compiler would reload them on every turn.
    auto* emulate = emulate_;
    PluginData* record = record_;
    uint32_t signals = signals_;
    if (tstates < untilSample_) {
        untilSample_ -= tstates;
        for (uint32_t i = 0; i < tstates; ++i) emulate(record, &signals);
    } else {
        ClockToSamples(tstates, &signals);
    }
    signals_ = signals;
    return (signals & kSignalCartridgeChange) == 0;
}

// A sample falls on the T-state where its time is reached, so the audio
// keeps the emulated clock exactly.
void ModuleBus::ClockToSamples(uint32_t tstates, uint32_t* signals) {
    while (tstates > 0) {
        uint32_t chunk = tstates < untilSample_ ? tstates : untilSample_;
        for (uint32_t i = 0; i < chunk; ++i) emulate_(record_, signals);
        tstates -= chunk;
        untilSample_ -= chunk;
        if (untilSample_ == 0) {
            int16_t first = 0, second = 0;
            getAudio_(record_, &first, &second);
            if (wav_ != nullptr) wav_->Write(first, second);
            ++samples_;
            untilSample_ = uint32_t(SampleTime(samples_ + 1) - SampleTime(samples_));
        }
    }
}

uint32_t ModuleBus::TakeSignals() {
    uint32_t s = signals_;
    signals_ = 0;
    if (s & kSignalCartridgeChange) ++cartridgeChanges_;
    if (s & kSignalCursor) ++cursors_;
    return s;
}

}  // namespace machine
