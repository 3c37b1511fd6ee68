// Live playback through SDL2's audio device (PulseAudio, PipeWire or ALSA
// underneath; SDL_AUDIODRIVER chooses, "disk" and "dummy" included).
//
// The emulation pushes 16-bit stereo frames into a ring; SDL's audio thread
// takes them out in its callback, under the device lock that Push and
// Queued take too. Playing starts once a lead of frames is queued, so the
// first buffers do not run dry; a callback that finds fewer frames than it
// needs plays silence for the rest, and each such stretch is counted.
#ifndef DUOSLOT_HOST_MACHINE_PLAYBACK_H
#define DUOSLOT_HOST_MACHINE_PLAYBACK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// The frames on their way from the emulation to the device: a ring of
// 16-bit stereo frames, and what the device's taking counts. Nothing here
// locks: Playback holds the device's lock around every call.
class FrameRing {
public:
    // Empty, with room for capacity frames; the counts start again.
    void Reset(size_t capacity);
    // Appends count frames, as many as there is room for: the frames not
    // yet taken are never overwritten; the rest are dropped and counted.
    void Push(const int16_t* frames, size_t count);
    // Fills wanted frames at out: the oldest queued, then silence. A
    // stretch of silence counts once as running dry, unless the stream is
    // ending: its last frames draining away leave the device short by rule.
    void Take(int16_t* out, size_t wanted);
    void SetEnding() { ending_ = true; }

    size_t Queued() const { return count_; }
    uint64_t DryRuns() const { return dryRuns_; }
    uint64_t Dropped() const { return dropped_; }

private:
    std::vector<int16_t> frames_;  // interleaved stereo
    size_t capacity_ = 0;          // frames
    size_t head_ = 0;              // the next frame to take
    size_t count_ = 0;
    bool ending_ = false;
    bool dry_ = false;
    uint64_t dryRuns_ = 0;
    uint64_t dropped_ = 0;
};

class Playback {
public:
    Playback() = default;
    ~Playback();  // closes the device without waiting
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Opens the default output device at rate (SDL converts when the device
    // wants another format); playing starts when lead frames are queued.
    bool Open(uint32_t rate, size_t lead, std::string* error);
    bool IsOpen() const { return device_ != 0; }

    // Frames that do not fit (the device has stopped taking them) are
    // dropped and counted.
    void Push(const int16_t* frames, size_t count);
    // Frames queued and not yet taken by the device.
    size_t Queued();
    // Returns once at most frames are queued, or at once when the device has
    // taken nothing for a second (it is then taken as stalled).
    void WaitUntilQueuedAtMost(size_t frames);
    // Plays out what is queued, then closes the device.
    void Finish();

    uint64_t DryRuns() const { return queue_.DryRuns(); }
    uint64_t Dropped() const { return queue_.Dropped(); }
    bool Stalled() const { return stalled_; }

private:
    static void Fill(void* self, uint8_t* stream, int length);
    void Start();
    void Close();

    uint32_t device_ = 0;
    uint32_t rate_ = 0;
    uint32_t deviceFrames_ = 0;  // one buffer of the device
    size_t lead_ = 0;
    bool playing_ = false;
    bool stalled_ = false;
    FrameRing queue_;  // under the device lock
};

}  // namespace machine

#endif
