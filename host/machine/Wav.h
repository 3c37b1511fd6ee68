// 16-bit PCM WAV files through libsndfile: a writer for the host's audio
// (stereo, the first output left, the second right) and a reader for the
// tests and tools that analyse it.
//
// The writer makes a plain WAV file (RIFF, format tag 1, no other chunk
// than "fmt " and "data") whenever the most it may hold stays below 4 GiB,
// and an RF64 file only when it could grow past that. The header is written
// whole when the file is closed, into a temporary beside the target that is
// then renamed over it (files/'s safe-write helper), so a failed run leaves
// what stood there. A pipe or a terminal cannot be rewound to write the
// header at the end, and libsndfile writes WAV only where it can seek: for
// those, and for a descriptor handed over (the host's standard output), the
// file is made in an unnamed temporary file and copied out when it is
// closed.
#ifndef DUOSLOT_HOST_MACHINE_WAV_H
#define DUOSLOT_HOST_MACHINE_WAV_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/SafeWrite.h"

struct sf_private_tag;

namespace machine {

class WavFile {
public:
    WavFile() = default;
    ~WavFile();  // open and not closed: aborted
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // maxFrames: the most frames the file will hold (the run's length
    // limit), which decides between WAV and RF64.
    bool Open(const std::string& path, uint32_t rate, uint64_t maxFrames, std::string* error);
    // No limit known: RF64, should it pass 4 GiB.
    bool Open(const std::string& path, uint32_t rate, std::string* error) {
        return Open(path, rate, UINT64_MAX, error);
    }
    // The same into a descriptor that stays the caller's (standard output);
    // name stands for it in errors.
    bool OpenDescriptor(int fd, const std::string& name, uint32_t rate, uint64_t maxFrames,
                        std::string* error);
    // count interleaved stereo frames. A failure is kept for Close.
    void Write(const int16_t* frames, size_t count);
    // The header, then the file in its place; false with *error when any
    // write failed (the file at path is then as it was).
    bool Close(std::string* error);
    // Drops the file: what stood at path stays.
    void Abort();

    bool IsOpen() const { return file_ != nullptr; }
    uint64_t Frames() const { return frames_; }
    const std::string& Path() const { return path_; }

private:
    bool Start(int fd, uint32_t rate, uint64_t maxFrames, std::string* error);
    bool CopySpool(std::string* error);

    files::SafeWrite output_;  // the file at path: a temporary renamed over it, or a pipe
    sf_private_tag* file_ = nullptr;
    int spool_ = -1;  // the temporary file that stands in for a pipe
    int out_ = -1;    // where the spool is copied: output_'s descriptor, or the caller's copy
    bool handedOver_ = false;  // out_ is our copy of the caller's descriptor
    std::string path_;
    std::string failure_;
    uint64_t frames_ = 0;
};

struct WavData {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM WAV or RF64 file; false with *error saying why.
bool ReadWav(const std::string& path, WavData* wav, std::string* error);

}  // namespace machine

#endif
