// What the host does with the module's audio outputs: when it takes a
// sample, how the samples become the output stream, and where that goes.
//
// Band-limited (the default): a sample on every tick of the sound generator
// (every 16 T-states, 250 kHz at the 4 MHz clock), so that no step of the
// generator's output is missed or doubled; libsoxr converts the stream to
// the output rate at its high quality, in blocks, and a first-order
// high-pass at 5 Hz takes the DC off as the output capacitor of the real
// machine does (the generator's output is one-sided, 0 to full scale).
// While the module's two outputs are equal, as they are for a mono sound
// chip, only the first is resampled (libsoxr treats channels apart, so its
// samples are the ones two channels would give); from the first block in
// which they differ, the second output is the first plus their difference,
// resampled by a second converter (the first output stays bit for bit, the
// second as exact as a float sum).
//
// Raw: one sample at each output sample's own T-state and nothing else,
// the point samples the host has always written (they alias).
//
// The stream goes to a WAV file, to the audio device, to both or nowhere.
// Pacing: playing live, the emulation stays a short lead ahead of what the
// device has played; paced without playing, it keeps to the wall clock.
#ifndef DUOSLOT_HOST_MACHINE_AUDIO_H
#define DUOSLOT_HOST_MACHINE_AUDIO_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "host/machine/Machine.h"
#include "host/machine/Playback.h"
#include "host/machine/Wav.h"

struct soxr;

namespace machine {

struct AudioOptions {
    uint32_t rate = 44100;  // output samples per second
    bool raw = false;       // point samples at the output rate, no filter
    std::string wav;        // empty: no file
    int wavFd = -1;         // the WAV goes to this descriptor (standard output) instead
    double seconds = -1;    // the run's length limit, whether the WAV may pass 4 GiB; < 0: none
    bool play = false;      // live through the audio device, paced by it
    bool realtime = false;  // paced to the wall clock
};

class AudioOutput {
public:
    // The sound generator ticks every 16 T-states.
    static constexpr uint32_t kTickTStates = 16;
    static constexpr uint32_t kTickHz = kClockHz / kTickTStates;

    AudioOutput();
    ~AudioOutput();  // not finished: the WAV file is dropped
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the WAV file and the audio device as the options ask.
    bool Open(const AudioOptions& options, std::string* error);

    // T-states from the sample just taken (or the start) to the next one.
    // With the audio going nowhere no sample is wanted: the interval is
    // about four minutes, and a sample taken after it is dropped.
    uint32_t NextInterval() const {
        if (!streaming_) return kIdleInterval;
        if (!raw_) return kTickTStates;
        return uint32_t(SampleTime(taken_ + 1) - SampleTime(taken_));
    }
    // The module's two outputs at a sample's T-state are written to Slot()
    // and Slot() + SecondOutput(), then Taken() takes them: the module
    // writes them in place, where the samples wait for the next block, each
    // output in a row of its own.
    int16_t* Slot() const { return slot_; }
    static constexpr ptrdiff_t SecondOutput() { return ptrdiff_t(kBlock); }
    void Taken() {
        ++taken_;
        if (++slot_ == blockEnd_) TakeBlock();
    }
    void Take(int16_t first, int16_t second) {
        slot_[0] = first;
        slot_[SecondOutput()] = second;
        Taken();
    }

    // Between two batches of emulation, without the host's mutex: waits while
    // the emulation (emulatedSeconds of it so far) is ahead of the device, or
    // of the wall clock.
    void Pace(double emulatedSeconds);

    // Ends the stream: the resampler's tail, the WAV file's header and its
    // place, the device's queue played out. False with *error when the WAV
    // file could not be written whole (what stood at its name stays).
    bool Finish(std::string* error);

    // One line for the summary; empty when the audio went nowhere.
    std::string Summary() const;

    uint64_t Clipped() const { return clipped_; }

private:
    // Ticks handed to the resampler at a time, and the samples a block
    // holds of each output (raw frames are fewer, about 16 ms of them).
    static constexpr size_t kTickBlock = 4096;
    static constexpr size_t kBlock = kTickBlock;
    static constexpr uint32_t kIdleInterval = 1u << 30;

    uint64_t SampleTime(uint64_t n) const { return n * kClockHz / rate_; }
    // The samples from block_ to slot_ go on: delivered as they are (raw),
    // resampled, or dropped when nothing takes the stream.
    void TakeBlock();
    void Resample(const int16_t* first, const int16_t* second, size_t count);
    // The two outputs differ from the block starting at tick at.
    void StartDifference(uint64_t at);
    void EndResampling();
    // Feeds count samples (or with flush, the end of the stream) to a
    // resampler, its output appended to *out.
    void Convert(soxr* resampler, const float* in, size_t count, bool flush,
                 std::vector<float>* out);
    // The resampled frames ready in both channels, through the high-pass
    // to the outputs; never beyond limit_ frames in all.
    void DeliverResampled();
    void Deliver(const int16_t* frames, size_t count);

    AudioOptions options_;
    uint32_t rate_ = 44100;
    bool raw_ = false;
    bool streaming_ = false;  // a file or the device takes the stream
    uint64_t taken_ = 0;      // samples taken from the module
    // The block the samples are taken into: the first output's row, then
    // the second's, kBlock samples each; of raw frames, ticks, or a scratch
    // block when nothing takes the stream.
    std::vector<int16_t> frames_;
    int16_t* block_ = nullptr;
    int16_t* slot_ = nullptr;
    int16_t* blockEnd_ = nullptr;
    int16_t last_[2] = {0, 0};  // the last tick resampled
    std::vector<float> in_;     // one channel of a block
    soxr* first_ = nullptr;
    // The second output less the first; null while they have been equal.
    soxr* difference_ = nullptr;
    uint64_t differenceSkip_ = 0;  // its first outputs, before the stream's next frame
    std::vector<float> firstOut_, differenceOut_;  // resampled, not yet delivered
    std::vector<int16_t> out_;
    // The high-pass: y[n] = a (y[n-1] + x[n] - x[n-1]), per channel.
    double pole_ = 0;
    double lastIn_[2] = {0, 0};
    double lastOut_[2] = {0, 0};
    uint64_t delivered_ = 0;  // frames
    uint64_t limit_ = UINT64_MAX;
    uint64_t clipped_ = 0;
    std::string failure_;

    WavFile wav_;
    bool wavWritten_ = false;  // the WAV file is whole and in its place
    Playback playback_;
    size_t lead_ = 0;  // frames the emulation may be ahead of the device
    bool paceStarted_ = false;
    std::chrono::steady_clock::time_point paceStart_;
    double paceFrom_ = 0;
    bool finished_ = false;
};

}  // namespace machine

#endif
