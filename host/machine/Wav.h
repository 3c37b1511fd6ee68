// 16-bit PCM WAV files: a writer for the host's audio (stereo, the first
// output left, the second right) and a reader for the tests and tools that
// analyse it.
#ifndef DUOSLOT_HOST_MACHINE_WAV_H
#define DUOSLOT_HOST_MACHINE_WAV_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace machine {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, uint32_t rate, std::string* error);
    void Write(int16_t left, int16_t right) {
        frames_.push_back(left);
        frames_.push_back(right);
        if (frames_.size() >= kFlushSamples) Flush();
    }
    // Writes what is left and the final sizes; false when any write failed.
    bool Close(std::string* error);
    bool IsOpen() const { return file_ != nullptr; }
    uint64_t Frames() const { return written_ / 2 + frames_.size() / 2; }

private:
    static constexpr size_t kFlushSamples = 1 << 15;
    void Flush();

    FILE* file_ = nullptr;
    std::string path_;
    std::vector<int16_t> frames_;
    uint64_t written_ = 0;  // samples (two per frame) already in the file
    bool failed_ = false;
    uint32_t rate_ = 0;
};

struct WavData {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM file; false with *error saying why.
bool ReadWav(const std::string& path, WavData* wav, std::string* error);

}  // namespace machine

#endif
