/*
 * Carries 16-bit stereo frames from the thread that pushes them to SDL's audio callback. Open
 * prepares a paused device and an empty ring, Push fills the ring and unpauses the device once the
 * lead is there, and Fill drains it. The caller paces itself with WaitUntilQueuedAtMost, which
 * also notices a device that has stopped. Finish drains and closes, while the destructor closes at
 * once.
 */
#include "host/machine/Playback.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace machine {

namespace {

// A second of audio in the ring: far more than the lead the host keeps.
constexpr uint32_t kRingSeconds = 1;
// About 20 ms a device buffer; SDL's drivers want a power of two.
constexpr uint32_t kBufferHz = 50;

using Clock = std::chrono::steady_clock;

// Multiplies in 64 bits before dividing, rounding down: 1024 frames at 48000 Hz give 21333 µs. The
// rate must not be 0.
std::chrono::microseconds FramesTime(size_t frames, uint32_t rate) {
    return std::chrono::microseconds(uint64_t(frames) * 1000000 / rate);
}

}  // namespace

void FrameRing::Reset(size_t capacity) {
    frames_.assign(2 * capacity, 0);
    capacity_ = capacity;
    head_ = count_ = 0;
    ending_ = dry_ = false;
    dryRuns_ = dropped_ = 0;
}

// Copies in at most two runs, split where the ring wraps: with capacity 8, head 5 and 1 queued, 4
// frames go to slots 6-7, then 0-1.
void FrameRing::Push(const int16_t* frames, size_t count) {
    size_t n = std::min(count, capacity_ - count_);
    size_t tail = (head_ + count_) % capacity_;
    for (size_t done = 0; done < n;) {
        size_t run = std::min(n - done, capacity_ - tail);
        std::memcpy(&frames_[2 * tail], frames + 2 * done, run * 2 * sizeof(int16_t));
        done += run;
        tail = (tail + run) % capacity_;
    }
    count_ += n;
    dropped_ += count - n;
}

void FrameRing::Take(int16_t* out, size_t wanted) {
    size_t n = std::min(wanted, count_);
    for (size_t done = 0; done < n;) {
        size_t run = std::min(n - done, capacity_ - head_);
        std::memcpy(out + 2 * done, &frames_[2 * head_], run * 2 * sizeof(int16_t));
        done += run;
        head_ = (head_ + run) % capacity_;
    }
    count_ -= n;
    std::memset(out + 2 * n, 0, (wanted - n) * 2 * sizeof(int16_t));
    // Remembering the last call's state makes consecutive short calls one dry run; a fully served
    // call ends the stretch.
    bool dry = n < wanted && !ending_;
    if (dry && !dry_) ++dryRuns_;
    dry_ = dry;
}

Playback::~Playback() {
    Close();
}

bool Playback::Open(uint32_t rate, size_t lead, std::string* error) {
    // SDL would otherwise take SIGINT and SIGTERM for its own event queue,
    // which this program never reads: Ctrl-C would no longer end it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("cannot play the audio: ") + SDL_GetError();
        return false;
    }
    SDL_AudioSpec want = {};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // Doubles up to the first power of two that lasts about 20 ms: at 48000 Hz the goal is 960, so
    // 1024.
    want.samples = 256;
    while (want.samples < rate / kBufferHz) want.samples = Uint16(want.samples * 2);
    want.callback = Fill;
    want.userdata = this;
    SDL_AudioSpec have = {};
    // The 0 allows no changes to the format, so the callback gets the rate and stereo samples
    // asked for. The device opens paused, which lets the ring be reset below without the lock.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        *error = std::string("cannot play the audio: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = rate;
    deviceFrames_ = have.samples;
    lead_ = lead;
    // Room for twice the lead, so that a long lead can still be reached and start the playing.
    queue_.Reset(std::max<size_t>(size_t(rate) * kRingSeconds, 2 * lead));
    playing_ = stalled_ = false;
    return true;
}

void Playback::Fill(void* self, uint8_t* stream, int length) {
    auto* p = static_cast<Playback*>(self);
    p->queue_.Take(reinterpret_cast<int16_t*>(stream), size_t(length) / (2 * sizeof(int16_t)));
}

void Playback::Push(const int16_t* frames, size_t count) {
    if (device_ == 0 || count == 0) return;
    SDL_LockAudioDevice(device_);
    queue_.Push(frames, count);
    bool start = !playing_ && queue_.Queued() >= lead_;
    SDL_UnlockAudioDevice(device_);
    if (start) Start();
}

void Playback::Start() {
    playing_ = true;
    SDL_PauseAudioDevice(device_, 0);
}

size_t Playback::Queued() {
    if (device_ == 0) return 0;
    SDL_LockAudioDevice(device_);
    size_t n = queue_.Queued();
    SDL_UnlockAudioDevice(device_);
    return n;
}

// Playing must have started, or the unmoving queue counts as a stall after a second. A stall lasts
// until the next Open, so later waits return at once.
void Playback::WaitUntilQueuedAtMost(size_t frames) {
    size_t last = Queued();
    auto progress = Clock::now();
    while (!stalled_ && device_ != 0) {
        size_t queued = Queued();
        if (queued <= frames) return;
        auto now = Clock::now();
        if (queued < last) {
            last = queued;
            progress = now;
        } else if (now - progress > std::chrono::seconds(1)) {
            stalled_ = true;
            return;
        }
        auto wait = FramesTime(queued - frames, rate_);
        std::this_thread::sleep_for(
            std::clamp(wait, std::chrono::microseconds(500), std::chrono::microseconds(20000)));
    }
}

void Playback::Finish() {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    queue_.SetEnding();
    SDL_UnlockAudioDevice(device_);
    // A stream shorter than the lead has not started yet and would never drain.
    if (!playing_) Start();
    WaitUntilQueuedAtMost(0);
    // The device's last buffer, filled by the callback that emptied the
    // ring, is still to be played.
    if (!stalled_) std::this_thread::sleep_for(2 * FramesTime(deviceFrames_, rate_));
    Close();
}

// Clearing device_ makes a second call, such as the destructor's after Finish, do nothing.
void Playback::Close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace machine
