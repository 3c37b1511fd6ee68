/*
 * Writes 16-bit stereo audio through libsndfile and reads such files back. An open call picks the
 * descriptor libsndfile writes to: the target itself where it can seek, otherwise a spool file.
 * Start then chooses the format, and Write appends frames and keeps the first failure. Close has
 * libsndfile finish the file, copies a spool to its target, and commits or aborts the output.
 * Abort releases whatever is held at any stage, so the open calls, their failure paths and the
 * destructor all use it.
 */
#include "host/machine/Wav.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {

// An unnamed file in the temporary folder: gone with its descriptor.
int UnnamedTemporary() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These two errors are how a file system or kernel without O_TMPFILE answers, and they lead to
    // the named file below. Any other error goes back to the caller in errno.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    std::string pattern = folder + "/duoslot-audio-XXXXXX";
    // A signal that ended the process between the two calls would leave
    // the name behind: signals wait for that moment.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return fd;
}

// libsndfile seeks back to write the header; a pipe, a socket or a
// terminal can't be.
bool Rewindable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
    // Moving by zero from the current position changes nothing and only asks whether the
    // descriptor can seek.
    return lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

WavFile::~WavFile() {
    Abort();
}

bool WavFile::Open(const std::string& path, uint32_t rate, uint64_t maxFrames, std::string* error) {
    Abort();
    path_ = path;
    files::SafeWrite::Options options;
    options.direct = true;  // a pipe or a terminal is written as it is
    int fd = output_.Begin(path.c_str(), options);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Borrowed from output_: handedOver_ stays false, so neither Close nor Abort closes it here.
    out_ = fd;
    if (!Rewindable(fd)) {
        spool_ = UnnamedTemporary();
        if (spool_ < 0) {
            *error = path + ": no temporary file for the audio: " + std::strerror(errno);
            Abort();
            return false;
        }
        fd = spool_;
    }
    return Start(fd, rate, maxFrames, error);
}

bool WavFile::OpenDescriptor(int fd, const std::string& name, uint32_t rate, uint64_t maxFrames,
                             std::string* error) {
    Abort();
    path_ = name;
    // The copy gets a number of 3 or more, so it can't take the place of a closed standard stream.
    // It is ours to close; the caller's own descriptor stays open.
    out_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    handedOver_ = out_ >= 0;
    // A failed copy also leaves spool_ at -1, so the one test below catches both failures.
    spool_ = handedOver_ ? UnnamedTemporary() : -1;
    if (spool_ < 0) {
        *error = name + ": no temporary file for the audio: " + std::strerror(errno);
        Abort();
        return false;
    }
    return Start(spool_, rate, maxFrames, error);
}

// A WAV file's sizes are 32 bits: the RIFF size counts the data and 36
// bytes of header before it.
bool WavFile::Start(int fd, uint32_t rate, uint64_t maxFrames, std::string* error) {
    // The limit is divided rather than maxFrames multiplied, which could overflow for UINT64_MAX.
    // The most that fits is 1073741814 frames: 4294967256 bytes of data, and 4294967292 with the
    // header.
    constexpr uint64_t kFrameBytes = 4, kHeaderBytes = 36;
    bool fits = maxFrames <= (UINT32_MAX - kHeaderBytes) / kFrameBytes;
    SF_INFO info = {};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = (fits ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open after sf_close, which Close relies on to read the spool
    // back or commit the output.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        *error = path_ + ": " + sf_strerror(nullptr);
        Abort();
        return false;
    }
    // An RF64 file that stays below 4 GiB after all becomes a RIFF file.
    if (!fits) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    failure_.clear();
    frames_ = 0;
    return true;
}

void WavFile::Write(const int16_t* frames, size_t count) {
    // After a failure further frames are dropped, so frames_ stays at what was accepted until
    // then.
    if (file_ == nullptr || !failure_.empty() || count == 0) return;
    sf_count_t n = sf_writef_short(file_, frames, sf_count_t(count));
    if (n > 0) frames_ += uint64_t(n);
    if (n != sf_count_t(count)) failure_ = sf_strerror(file_);
}

bool WavFile::CopySpool(std::string* error) {
    // The spool shares its position with libsndfile, which leaves it wherever it last wrote.
    if (lseek(spool_, 0, SEEK_SET) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(spool_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !files::WriteAll(out_, buffer, size_t(n)))) {
            *error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
    }
}

bool WavFile::Close(std::string* error) {
    if (file_ == nullptr) return true;
    // sf_close completes the header, so it has to come before the spool is copied or the output
    // committed.
    int closed = sf_close(file_);
    file_ = nullptr;
    if (failure_.empty() && closed != 0) failure_ = sf_error_number(closed);
    std::string why;
    // The spool is copied only when nothing has failed so far, so a broken recording sends nothing
    // to the pipe.
    if (failure_.empty() && spool_ >= 0 && !CopySpool(&why)) failure_ = why;
    if (spool_ >= 0) close(spool_);
    spool_ = -1;
    // Kept aside because the member is reset before the choice whether to commit.
    bool handedOver = handedOver_;
    if (handedOver_) close(out_);
    out_ = -1;
    handedOver_ = false;
    if (!failure_.empty()) {
        output_.Abort();
        *error = path_ + ": writing the audio failed: " + failure_;
        return false;
    }
    // For a descriptor handed over output_ was never begun, so there is nothing to commit.
    if (!handedOver && !output_.Commit()) {
        *error = path_ + ": writing the audio failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

void WavFile::Abort() {
    // libsndfile may still write to the descriptor while closing, so it goes before the spool and
    // the output.
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    if (spool_ >= 0) close(spool_);
    spool_ = -1;
    if (handedOver_) close(out_);
    out_ = -1;
    handedOver_ = false;
    output_.Abort();
}

bool ReadWav(const std::string& path, WavData* wav, std::string* error) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    int container = info.format & SF_FORMAT_TYPEMASK;
    bool ok = false;
    // The container and the sample format are separate bit fields of info.format, and both must
    // match. The extensible WAV header is accepted as well.
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_RF64 &&
         container != SF_FORMAT_WAVEX) ||
        (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
        *error = path + ": not a 16-bit PCM WAV file";
    } else if (info.channels <= 0 || info.frames < 0) {
        *error = path + ": no audio data";
    } else {
        wav->rate = uint32_t(info.samplerate);
        wav->channels = uint16_t(info.channels);
        // Samples are counted per channel, while the read below counts frames: 10 stereo frames
        // need 20 samples.
        wav->samples.resize(size_t(info.frames) * size_t(info.channels));
        sf_count_t n = sf_readf_short(file, wav->samples.data(), info.frames);
        // A short read is a failure, although wav has been filled in by then.
        ok = n == info.frames;
        if (!ok) *error = path + ": " + sf_strerror(file);
    }
    sf_close(file);
    return ok;
}

}  // namespace machine
