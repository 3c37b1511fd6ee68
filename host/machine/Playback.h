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

    uint64_t DryRuns() const { return dryRuns_; }
    uint64_t Dropped() const { return dropped_; }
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
    // Under the device lock: the ring and what the callback counts.
    std::vector<int16_t> ring_;  // interleaved stereo
    size_t capacity_ = 0;        // frames
    size_t head_ = 0;            // the next frame to play
    size_t count_ = 0;
    bool finishing_ = false;
    bool dry_ = false;
    uint64_t dryRuns_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace machine

#endif
