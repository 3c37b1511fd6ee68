#include "host/machine/Wav.h"

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The canonical 44-byte header: RIFF, "fmt " for PCM, "data".
void Header(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, 2);  // channels
    Put32(h + 24, rate);
    Put32(h + 28, rate * 4);
    Put16(h + 32, 4);   // bytes per frame
    Put16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

}  // namespace

WavWriter::~WavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool WavWriter::Open(const std::string& path, uint32_t rate, std::string* error) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    uint8_t h[44];
    Header(h, rate, 0);
    failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
    rate_ = rate;
    return true;
}

void WavWriter::Flush() {
    if (file_ == nullptr || frames_.empty()) return;
    // The file is little-endian; so is every machine this host runs on.
    size_t n = std::fwrite(frames_.data(), sizeof(int16_t), frames_.size(), file_);
    if (n != frames_.size()) failed_ = true;
    written_ += frames_.size();
    frames_.clear();
}

bool WavWriter::Close(std::string* error) {
    if (file_ == nullptr) return true;
    Flush();
    uint64_t bytes = written_ * 2;
    if (bytes > 0xFFFFFFFFu - 36) {
        failed_ = true;
        bytes = 0;
    }
    uint8_t h[44];
    Header(h, rate_, uint32_t(bytes));
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
        failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (failed_) *error = path_ + ": writing the audio failed";
    return !failed_;
}

bool ReadWav(const std::string& path, WavData* wav, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        *error = path + ": not a WAV file";
        return false;
    }
    bool haveFormat = false;
    size_t at = 12;
    while (bytes.size() - at >= 8) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t size = Get32(chunk + 4);
        size_t remaining = bytes.size() - at - 8;
        if (size > remaining) size = uint32_t(remaining);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (Get16(chunk + 8) != 1 || Get16(chunk + 22) != 16) {
                *error = path + ": not 16-bit PCM";
                return false;
            }
            wav->channels = Get16(chunk + 10);
            wav->rate = Get32(chunk + 12);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
            wav->samples.resize(size / 2);
            std::memcpy(wav->samples.data(), chunk + 8, wav->samples.size() * 2);
            return true;
        }
        // A clamped odd size would put the pad byte past the end.
        size_t padded = size_t(size) + (size & 1);
        if (padded > remaining) break;
        at += 8 + padded;
    }
    *error = path + ": no audio data";
    return false;
}

}  // namespace machine
