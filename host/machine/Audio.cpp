#include "host/machine/Audio.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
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

AudioOutput::AudioOutput() : frames_(2 * kBlock) {
    block_ = slot_ = frames_.data();
    blockEnd_ = block_ + kBlock;
}

AudioOutput::~AudioOutput() {
    if (first_ != nullptr) soxr_delete(first_);
    if (difference_ != nullptr) soxr_delete(difference_);
}

namespace {

soxr* MakeResampler(uint32_t rate, std::string* error) {
    soxr_error_t e = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr* resampler = soxr_create(AudioOutput::kTickHz, rate, 1, &e, &io, &quality, &runtime);
    if (resampler == nullptr)
        *error = std::string("cannot make the resampler: ") + soxr_strerror(e);
    return resampler;
}

}  // namespace

bool AudioOutput::Open(const AudioOptions& options, std::string* error) {
    options_ = options;
    rate_ = options.rate;
    raw_ = options.raw;
    streaming_ = !options.wav.empty() || options.play;
    lead_ = size_t(kLeadSeconds * rate_);
    // The errors name the option they come from, as the host's do.
    uint64_t maxFrames =
        options.seconds >= 0 ? uint64_t(std::ceil(options.seconds * rate_)) + 1 : UINT64_MAX;
    bool wavOpened = options.wav.empty() ||
                     (options.wavFd >= 0
                          ? wav_.OpenDescriptor(options.wavFd, options.wav, rate_, maxFrames, error)
                          : wav_.Open(options.wav, rate_, maxFrames, error));
    if (!wavOpened) {
        *error = "--wav: " + *error;
        return false;
    }
    if (options.play && !playback_.Open(rate_, lead_, error)) {
        *error = "--play: " + *error;
        wav_.Abort();
        return false;
    }
    if (!streaming_) return true;
    size_t count = kTickBlock;
    if (raw_) {
        count = std::min(kBlock, std::max<size_t>(64, rate_ / kRawBlocksPerSecond));
        out_.resize(2 * count);
    } else {
        first_ = MakeResampler(rate_, error);
        if (first_ == nullptr) {
            wav_.Abort();
            return false;
        }
        in_.resize(kTickBlock);
        double rc = 1 / (2 * kPi * kHighPassHz);
        pole_ = rc / (rc + 1.0 / rate_);
    }
    block_ = slot_ = frames_.data();
    blockEnd_ = block_ + count;
    return true;
}

void AudioOutput::TakeBlock() {
    size_t count = size_t(slot_ - block_);
    slot_ = block_;
    if (!streaming_ || count == 0) return;
    const int16_t* first = block_;
    const int16_t* second = block_ + SecondOutput();
    if (raw_) {
        for (size_t i = 0; i < count; ++i) {
            out_[2 * i] = first[i];
            out_[2 * i + 1] = second[i];
        }
        Deliver(out_.data(), count);
    } else {
        Resample(first, second, count);
    }
}

void AudioOutput::Resample(const int16_t* first, const int16_t* second, size_t count) {
    if (difference_ == nullptr && !std::equal(first, first + count, second))
        StartDifference(taken_ - count);
    for (size_t i = 0; i < count; ++i) in_[i] = first[i];
    Convert(first_, in_.data(), count, false, &firstOut_);
    if (difference_ != nullptr) {
        for (size_t i = 0; i < count; ++i) in_[i] = float(second[i] - first[i]);
        Convert(difference_, in_.data(), count, false, &differenceOut_);
    }
    last_[0] = first[count - 1];
    last_[1] = second[count - 1];
    DeliverResampled();
}

// The difference has been silence up to the tick at, so its converter may
// start on any earlier tick with silence: it starts on the last tick before
// the stream's next frame on which an output frame falls, so that its frames
// fall on the stream's. Its frames before the next one are dropped.
void AudioOutput::StartDifference(uint64_t at) {
    std::string error;
    difference_ = MakeResampler(rate_, &error);
    if (difference_ == nullptr) {
        failure_ = error;
        return;
    }
    // Every ticksPerGrid ticks, framesPerGrid frames: a frame on a tick.
    uint64_t common = std::gcd(uint64_t(kTickHz), uint64_t(rate_));
    uint64_t ticksPerGrid = kTickHz / common, framesPerGrid = rate_ / common;
    uint64_t grid = delivered_ / framesPerGrid;
    while (grid > 0 && grid * ticksPerGrid > at) --grid;
    differenceSkip_ = delivered_ - grid * framesPerGrid;
    std::fill(in_.begin(), in_.end(), 0.0f);
    for (uint64_t silence = at - grid * ticksPerGrid; silence > 0;) {
        size_t n = size_t(std::min<uint64_t>(silence, kTickBlock));
        Convert(difference_, in_.data(), n, false, &differenceOut_);
        silence -= n;
    }
}

// The generator holds its last level after the run: the resampler's filter
// is given that level past the end, as it would otherwise take silence
// there and end the stream in a step. The stream is as long as the raw one
// would be: a frame for every output sample's time that has passed.
void AudioOutput::EndResampling() {
    TakeBlock();
    limit_ = taken_ * rate_ / kTickHz;
    double delay = soxr_delay(first_);
    if (difference_ != nullptr) delay = std::max(delay, soxr_delay(difference_));
    uint64_t pad = uint64_t((delay + 2) * kTickHz / rate_) + 1;
    while (pad > 0 && delivered_ < limit_ && failure_.empty()) {
        size_t n = size_t(std::min<uint64_t>(pad, kTickBlock));
        std::fill(in_.begin(), in_.end(), float(last_[0]));
        Convert(first_, in_.data(), n, false, &firstOut_);
        if (difference_ != nullptr) {
            std::fill(in_.begin(), in_.end(), float(last_[1] - last_[0]));
            Convert(difference_, in_.data(), n, false, &differenceOut_);
        }
        DeliverResampled();
        pad -= n;
    }
    Convert(first_, nullptr, 0, true, &firstOut_);
    if (difference_ != nullptr) Convert(difference_, nullptr, 0, true, &differenceOut_);
    DeliverResampled();
}

void AudioOutput::Convert(soxr* resampler, const float* in, size_t count, bool flush,
                          std::vector<float>* out) {
    // A block's output, and a little more for the rounding of the ratio.
    const size_t room = kTickBlock * rate_ / kTickHz + 16;
    while (failure_.empty() && (count > 0 || flush)) {
        size_t used = 0, made = 0, at = out->size();
        out->resize(at + room);
        soxr_error_t e = soxr_process(resampler, flush ? nullptr : in, count, &used,
                                      out->data() + at, room, &made);
        out->resize(at + made);
        if (e != nullptr) {
            failure_ = std::string("resampling failed: ") + soxr_strerror(e);
            break;
        }
        if (used == 0 && made == 0) break;  // no progress, or the flush is done
        in += used;
        count -= used;
    }
}

void AudioOutput::DeliverResampled() {
    if (!failure_.empty()) return;
    size_t count = firstOut_.size();
    if (difference_ != nullptr) {
        size_t skip = size_t(std::min<uint64_t>(differenceSkip_, differenceOut_.size()));
        differenceOut_.erase(differenceOut_.begin(), differenceOut_.begin() + skip);
        differenceSkip_ -= skip;
        count = std::min(count, differenceOut_.size());
    }
    size_t used = count;
    if (delivered_ + count > limit_) count = size_t(limit_ - delivered_);
    out_.resize(2 * count);
    if (difference_ == nullptr) {
        // Both channels alike: one filter's work, its state kept for both,
        // and a clipped frame two clipped samples.
        const uint64_t clipped = clipped_;
        double in = lastIn_[0], out = lastOut_[0];
        for (size_t i = 0; i < count; ++i) {
            double x = firstOut_[i];
            out = pole_ * (out + x - in);
            in = x;
            out_[2 * i] = out_[2 * i + 1] = Clamp(out, &clipped_);
        }
        lastIn_[0] = lastIn_[1] = in;
        lastOut_[0] = lastOut_[1] = out;
        clipped_ += clipped_ - clipped;
    } else {
        for (size_t i = 0; i < count; ++i) {
            double x[2] = {firstOut_[i], double(firstOut_[i]) + differenceOut_[i]};
            for (int c = 0; c < 2; ++c) {
                double y = pole_ * (lastOut_[c] + x[c] - lastIn_[c]);
                lastIn_[c] = x[c];
                lastOut_[c] = y;
                out_[2 * i + c] = Clamp(y, &clipped_);
            }
        }
    }
    firstOut_.erase(firstOut_.begin(), firstOut_.begin() + used);
    if (difference_ != nullptr)
        differenceOut_.erase(differenceOut_.begin(), differenceOut_.begin() + used);
    Deliver(out_.data(), count);
}

void AudioOutput::Deliver(const int16_t* frames, size_t count) {
    if (count == 0) return;
    delivered_ += count;
    if (wav_.IsOpen()) wav_.Write(frames, count);
    if (playback_.IsOpen()) playback_.Push(frames, count);
}

void AudioOutput::Pace(double emulated) {
    if (playback_.IsOpen() && !playback_.Stalled()) {
        playback_.WaitUntilQueuedAtMost(lead_);
        return;
    }
    // A device that stopped taking audio leaves the wall clock to pace by.
    if (!options_.realtime && !options_.play) return;
    auto now = std::chrono::steady_clock::now();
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
    if (streaming_ && !raw_)
        EndResampling();
    else
        TakeBlock();
    // The errors name the option they come from, as Open's do.
    bool ok = true;
    if (wav_.IsOpen()) {
        if (!failure_.empty()) {
            wav_.Abort();
            *error = "--wav: " + wav_.Path() + ": " + failure_;
            ok = false;
        } else if (!wav_.Close(error)) {
            *error = "--wav: " + *error;
            ok = false;
        } else {
            wavWritten_ = true;
        }
    } else if (!failure_.empty()) {
        // Played only: what the device got is all there is of the failure.
        *error = "--play: " + failure_;
        ok = false;
    }
    playback_.Finish();
    return ok;
}

std::string AudioOutput::Summary() const {
    if (!streaming_) return options_.realtime ? "audio: not written, paced to real time" : "";
    char text[256];
    std::snprintf(text, sizeof text, "audio: %.3f s at %u Hz, %s", double(delivered_) / rate_,
                  rate_, raw_ ? "raw samples" : "band-limited");
    std::string line = text;
    if (!options_.wav.empty())
        line += (wavWritten_ ? ", written to " : ", not written to ") + options_.wav;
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
