// 16-bit PCM WAV files through libsndfile: a writer for the host's audio
// (stereo, the first output left, the second right) and a reader for the
// tests and tools that analyse it.
//
// The writer makes an RF64 file when the data passes 4 GiB and a plain WAV
// file (RIFF) below that; the header is written whole when the file is
// closed, into a temporary beside the target that is then renamed over it
// (files/'s safe-write helper), so a failed run leaves what stood there. A
// pipe or a terminal cannot be rewound to write the header at the
// end, and libsndfile writes WAV only where it can seek: for those the file is
// made in an unnamed temporary file and copied to the pipe when it is closed.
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

    bool Open(const std::string& path, uint32_t rate, std::string* error);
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
    bool CopySpool(std::string* error);

    files::SafeWrite output_;  // the file at path: a temporary renamed over it, or a pipe
    sf_private_tag* file_ = nullptr;
    int spool_ = -1;  // the temporary file that stands in for a pipe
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
