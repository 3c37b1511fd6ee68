#include "host/machine/ModuleBus.h"

namespace machine {

ModuleBus::ModuleBus(const Module& module, PluginData* record, AudioOutput* audio,
                     bool cursorEveryFrame)
    : record_(record),
      emulate_(module.Emulate),
      getAudio_(module.GetAudio),
      cursor_(module.Cursor),
      readMem_(module.ReadMem),
      writeMem_(module.WriteMem),
      readIO_(module.ReadIO),
      writeIO_(module.WriteIO),
      audio_(audio),
      cursorEveryFrame_(cursorEveryFrame),
      untilSample_(audio->NextInterval()) {}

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

// A sample falls on the T-state the audio output asked for (a generator
// tick, or an output sample's own time), so the audio keeps the emulated
// clock exactly.
// With a sample on every generator tick this runs for one instruction in
// two or three: the locals keep the members out of the loop, as in Clock.
void ModuleBus::ClockToSamples(uint32_t tstates, uint32_t* signals) {
    auto* emulate = emulate_;
    PluginData* record = record_;
    uint32_t until = untilSample_;
    while (tstates > 0) {
        uint32_t chunk = tstates < until ? tstates : until;
        for (uint32_t i = 0; i < chunk; ++i) emulate(record, signals);
        tstates -= chunk;
        until -= chunk;
        if (until == 0) {
            int16_t first = 0, second = 0;
            getAudio_(record, &first, &second);
            audio_->Take(first, second);
            until = audio_->NextInterval();
        }
    }
    untilSample_ = until;
}

uint32_t ModuleBus::TakeSignals() {
    uint32_t s = signals_;
    signals_ = 0;
    if (s & kSignalCartridgeChange) ++cartridgeChanges_;
    if (s & kSignalCursor) ++cursors_;
    return s;
}

}  // namespace machine
