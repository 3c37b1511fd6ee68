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
      untilSample_(audio->NextInterval()) {
    untilEvent_ = eventSpan_ = NextEvent();
}

uint32_t ModuleBus::NextEvent() const {
    if (!cursorEveryFrame_ || untilFrame_ >= int64_t(untilSample_)) return untilSample_;
    return uint32_t(untilFrame_);
}

// The cursor comes at the first instruction to end past the frame's time,
// before its calls. A sample falls on the T-state the audio output asked for
// (a generator tick, or an output sample's own time), so the audio keeps the
// emulated clock exactly.
bool ModuleBus::ClockToEvents(uint32_t tstates) {
    uint32_t passed = eventSpan_ - untilEvent_;
    if (cursorEveryFrame_) {
        untilFrame_ -= int64_t(passed) + tstates;
        if (untilFrame_ <= 0) {
            cursor_(record_);
            untilFrame_ += kClockHz / kFrameHz;
        }
    }
    uint32_t until = untilSample_ - passed;
    auto* emulate = emulate_;
    PluginData* record = record_;
    uint32_t signals = signals_;
    // The calls up to each sample at once, then the sample.
    for (; until <= tstates; until = audio_->NextInterval()) {
        EmulateCalls(emulate, record, &signals, until);
        tstates -= until;
        // The module writes its outputs where the audio output keeps
        // them.
        int16_t* slot = audio_->Slot();
        slot[0] = slot[AudioOutput::SecondOutput()] = 0;
        getAudio_(record, slot, slot + AudioOutput::SecondOutput());
        audio_->Taken();
    }
    EmulateCalls(emulate, record, &signals, tstates);
    until -= tstates;
    signals_ = signals;
    untilSample_ = until;
    untilEvent_ = eventSpan_ = NextEvent();
    return (signals_ & kSignalCartridgeChange) == 0;
}

uint32_t ModuleBus::TakeSignals() {
    uint32_t s = signals_;
    signals_ = 0;
    if (s & kSignalCartridgeChange) ++cartridgeChanges_;
    if (s & kSignalCursor) ++cursors_;
    return s;
}

}  // namespace machine
