#include "host/machine/Audio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace machine {

namespace {

// The high-pass's corner: below every note the generator can play
// (4 MHz / (32 x 4095) = 30.5 Hz), and with a time constant of 32 ms the DC
// a note brings is gone a few tenths of a second after it starts.
constexpr double kHighPassHz = 5;
constexpr double kPi = 3.14159265358979323846;
// How far the emulation may run ahead of what the device has played.
constexpr double kLeadSeconds = 0.1;
// Raw frames are handed on in blocks of about 16 ms, as resampled ones are.
constexpr uint32_t kRawBlocksPerSecond = 64;

int16_t Clamp(double v, uint64_t* clipped) {
    long s = std::lrint(v);
    if (s > 32767 || s < -32768) {
        ++*clipped;
        return s > 0 ? 32767 : -32768;
    }
    return int16_t(s);
}

}  // namespace

AudioOutput::~AudioOutput() {
    if (resampler_ != nullptr) soxr_delete(resampler_);
}

bool AudioOutput::Open(const AudioOptions& options, std::string* error) {
    options_ = options;
    rate_ = options.rate;
    raw_ = options.raw;
    streaming_ = !options.wav.empty() || options.play;
    lead_ = size_t(kLeadSeconds * rate_);
    // The errors name the option they come from, as the host's do.
    if (!options.wav.empty() && !wav_.Open(options.wav, rate_, error)) {
        *error = "--wav: " + *error;
        return false;
    }
    if (options.play && !playback_.Open(rate_, lead_, error)) {
        *error = "--play: " + *error;
        wav_.Abort();
        return false;
    }
    if (!streaming_) return true;
    if (raw_) {
        blockFrames_ = std::max<size_t>(64, rate_ / kRawBlocksPerSecond);
        out_.resize(2 * blockFrames_);
        return true;
    }
    soxr_error_t e = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler_ = soxr_create(kTickHz, rate_, 2, &e, &io, &quality, &runtime);
    if (resampler_ == nullptr) {
        *error = std::string("cannot make the resampler: ") + soxr_strerror(e);
        wav_.Abort();
        return false;
    }
    in_.resize(2 * kTickBlock);
    // A block's output, and a little more for the rounding of the ratio.
    resampledFrames_ = kTickBlock * rate_ / kTickHz + 16;
    resampled_.resize(2 * resampledFrames_);
    out_.resize(2 * resampledFrames_);
    double rc = 1 / (2 * kPi * kHighPassHz);
    pole_ = rc / (rc + 1.0 / rate_);
    return true;
}

double AudioOutput::EmulatedSeconds() const {
    return raw_ ? double(taken_) / rate_ : double(taken_) / kTickHz;
}

void AudioOutput::DeliverRaw() {
    Deliver(out_.data(), pending_);
    pending_ = 0;
}

void AudioOutput::Resample() {
    Convert(in_.data(), pending_, false);
    pending_ = 0;
}

// The generator holds its last level after the run: the resampler's filter
// is given that level past the end, as it would otherwise take silence
// there and end the stream in a step. The stream is as long as the raw one
// would be: a frame for every output sample's time that has passed.
void AudioOutput::EndResampling() {
    Resample();
    limit_ = taken_ * rate_ / kTickHz;
    float last[2] = {0, 0};
    if (taken_ > 0) {
        size_t at = size_t((taken_ - 1) % kTickBlock);
        last[0] = in_[2 * at];
        last[1] = in_[2 * at + 1];
    }
    for (size_t i = 0; i < kTickBlock; ++i) {
        in_[2 * i] = last[0];
        in_[2 * i + 1] = last[1];
    }
    uint64_t pad = uint64_t((soxr_delay(resampler_) + 2) * kTickHz / rate_) + 1;
    while (pad > 0 && frames_ < limit_ && failure_.empty()) {
        size_t n = size_t(std::min<uint64_t>(pad, kTickBlock));
        Convert(in_.data(), n, false);
        pad -= n;
    }
    Convert(nullptr, 0, true);
}

void AudioOutput::Convert(const float* in, size_t left, bool flush) {
    while (failure_.empty() && frames_ < limit_ && (left > 0 || flush)) {
        size_t used = 0, made = 0;
        soxr_error_t e = soxr_process(resampler_, flush ? nullptr : in, left, &used,
                                      resampled_.data(), resampledFrames_, &made);
        if (e != nullptr) {
            failure_ = std::string("resampling failed: ") + soxr_strerror(e);
            break;
        }
        if (used == 0 && made == 0) break;  // no progress, or the flush is done
        in += 2 * used;
        left -= used;
        if (frames_ + made > limit_) made = size_t(limit_ - frames_);
        for (size_t i = 0; i < made; ++i) {
            for (int c = 0; c < 2; ++c) {
                double x = resampled_[2 * i + c];
                double y = pole_ * (lastOut_[c] + x - lastIn_[c]);
                lastIn_[c] = x;
                lastOut_[c] = y;
                out_[2 * i + c] = Clamp(y, &clipped_);
            }
        }
        Deliver(out_.data(), made);
    }
}

void AudioOutput::Deliver(const int16_t* frames, size_t count) {
    if (count == 0) return;
    frames_ += count;
    if (wav_.IsOpen()) wav_.Write(frames, count);
    if (playback_.IsOpen()) playback_.Push(frames, count);
}

void AudioOutput::Pace() {
    if (playback_.IsOpen() && !playback_.Stalled()) {
        playback_.WaitUntilQueuedAtMost(lead_);
        return;
    }
    // A device that stopped taking audio leaves the wall clock to pace by.
    if (!options_.realtime && !options_.play) return;
    auto now = std::chrono::steady_clock::now();
    double emulated = EmulatedSeconds();
    if (!paceStarted_) {
        paceStarted_ = true;
        paceStart_ = now;
        paceFrom_ = emulated;
        return;
    }
    auto due = paceStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(emulated - paceFrom_));
    if (due > now) std::this_thread::sleep_until(due);
}

bool AudioOutput::Finish(std::string* error) {
    if (finished_) return true;
    finished_ = true;
    if (streaming_) {
        if (raw_)
            DeliverRaw();
        else
            EndResampling();
    }
    bool ok = true;
    if (wav_.IsOpen()) {
        if (!failure_.empty()) {
            wav_.Abort();
            *error = wav_.Path() + ": " + failure_;
            ok = false;
        } else if (!wav_.Close(error)) {
            ok = false;
        }
    }
    playback_.Finish();
    return ok;
}

std::string AudioOutput::Summary() const {
    if (!streaming_) return options_.realtime ? "audio: not written, paced to real time" : "";
    char text[256];
    std::snprintf(text, sizeof text, "audio: %.3f s at %u Hz, %s", double(frames_) / rate_, rate_,
                  raw_ ? "raw samples" : "band-limited");
    std::string line = text;
    if (!options_.wav.empty()) line += ", written to " + options_.wav;
    if (options_.play) {
        std::snprintf(text, sizeof text, ", played live: the queue ran dry %llu times",
                      (unsigned long long)playback_.DryRuns());
        line += text;
        if (playback_.Stalled()) {
            std::snprintf(text, sizeof text,
                          ", the device stopped taking audio (%llu frames dropped)",
                          (unsigned long long)playback_.Dropped());
            line += text;
        }
    } else if (options_.realtime) {
        line += ", paced to real time";
    }
    if (clipped_ > 0) {
        std::snprintf(text, sizeof text, ", %llu samples clipped", (unsigned long long)clipped_);
        line += text;
    }
    return line;
}

}  // namespace machine
