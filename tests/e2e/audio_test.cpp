// The host's audio output on its own: WAV files through libsndfile (where
// they go while written, RF64 past 4 GiB, pipes, failures) and what the
// output makes of the samples it is given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "host/machine/Audio.h"
#include "host/machine/Playback.h"
#include "host/machine/Wav.h"
#include "tests/support/Files.h"

namespace machine {
namespace {

using Folder = support::TempFolder;
using support::ReadText;

// Names in folder, the temporaries included.
std::vector<std::string> Names(const Folder& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(e.path().filename().string());
    return names;
}

void PutText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Frames 0, 1, 2, ... on the left and their negation on the right.
std::vector<int16_t> Ramp(size_t frames, size_t from = 0) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = int16_t(from + i);
        samples[2 * i + 1] = int16_t(-samples[2 * i]);
    }
    return samples;
}

TEST(Wav, WrittenFramesReadBackWithTheirRate) {
    Folder folder;
    std::string name = folder.File("a.wav");
    std::string error;
    WavFile w;
    ASSERT_TRUE(w.Open(name, 22050, &error)) << error;
    std::vector<int16_t> frames = Ramp(100000);
    w.Write(frames.data(), 60000);
    w.Write(frames.data() + 120000, 40000);
    EXPECT_EQ(w.Frames(), 100000u);
    ASSERT_TRUE(w.Close(&error)) << error;
    EXPECT_EQ(ReadText(name).substr(0, 4), "RIFF");
    WavData wav;
    ASSERT_TRUE(ReadWav(name, &wav, &error)) << error;
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_TRUE(wav.samples == frames);
}

// The file appears at its name only when it is whole: until then, and when
// it is dropped, what stood there stays, and no temporary is left behind.
TEST(Wav, TheTargetChangesOnlyWhenTheFileIsClosed) {
    Folder folder;
    std::string name = folder.File("a.wav");
    PutText(name, "the old file");
    std::vector<int16_t> frames = Ramp(1000);
    std::string error;
    {
        WavFile w;
        ASSERT_TRUE(w.Open(name, 44100, &error)) << error;
        w.Write(frames.data(), 1000);
        EXPECT_EQ(ReadText(name), "the old file");
        EXPECT_EQ(Names(folder).size(), 2u) << "no temporary beside the target";
        w.Abort();
    }
    EXPECT_EQ(ReadText(name), "the old file");
    {
        WavFile w;  // dropped by its destructor
        ASSERT_TRUE(w.Open(name, 44100, &error)) << error;
        w.Write(frames.data(), 1000);
    }
    EXPECT_EQ(ReadText(name), "the old file");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.wav"});

    WavFile w;
    ASSERT_TRUE(w.Open(name, 44100, &error)) << error;
    w.Write(frames.data(), 1000);
    ASSERT_TRUE(w.Close(&error)) << error;
    WavData wav;
    ASSERT_TRUE(ReadWav(name, &wav, &error)) << error;
    EXPECT_TRUE(wav.samples == frames);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.wav"});
}

// A disk that fills up half-way (here a file size limit): the failure is
// reported when the file is closed, and the old file is still there.
TEST(Wav, AWriteThatFailsLeavesTheOldFile) {
    Folder folder;
    std::string name = folder.File("a.wav");
    PutText(name, "the old file");
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    auto* previous = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    WavFile w;
    bool opened = w.Open(name, 44100, &error);
    std::vector<int16_t> frames = Ramp(100000);
    w.Write(frames.data(), 100000);
    bool closed = w.Close(&error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(closed);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("writing the audio failed"), std::string::npos) << error;
    EXPECT_EQ(ReadText(name), "the old file");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.wav"});
}

// A pipe can't be rewound for the header: it gets the whole file, header
// right, when the file is closed.
TEST(Wav, APipeGetsAWholeFile) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
    });
    std::vector<int16_t> frames = Ramp(50000);
    std::string error;
    bool closed = false;
    {
        WavFile w;
        bool opened = w.Open("/dev/fd/" + std::to_string(ends[1]), 48000, &error);
        close(ends[1]);  // the file has its own descriptor for the pipe
        if (opened) {
            w.Write(frames.data(), 50000);
            closed = w.Close(&error);
        }
    }
    reader.join();
    close(ends[0]);
    ASSERT_TRUE(closed) << error;
    Folder folder;
    PutText(folder.File("piped.wav"), received);
    WavData wav;
    ASSERT_TRUE(ReadWav(folder.File("piped.wav"), &wav, &error)) << error;
    EXPECT_EQ(wav.rate, 48000u);
    EXPECT_TRUE(wav.samples == frames);
    uint32_t riffSize;
    std::memcpy(&riffSize, received.data() + 4, 4);
    EXPECT_EQ(riffSize, received.size() - 8) << "the RIFF size in the header";
}

// 4 GiB and a little more of audio (six and a half hours of stereo at
// 44.1 kHz, written in a few seconds): an RF64 file, read back to its last
// frame.
TEST(Wav, DataPastFourGibibytesMakesAnRf64File) {
    Folder folder;
    struct statvfs fs;
    ASSERT_EQ(statvfs(folder.File("").c_str(), &fs), 0);
    if (double(fs.f_bavail) * double(fs.f_frsize) < 6.0 * double(1ull << 30))
        GTEST_SKIP() << "less than 6 GiB free in the temporary folder";
    std::string name = folder.File("long.wav");
    const uint64_t total = (1ull << 30) + 12345;  // 4 bytes a frame
    const size_t block = 1 << 16;
    std::string error;
    WavFile w;
    ASSERT_TRUE(w.Open(name, 44100, &error)) << error;
    // One block again and again, then a last one of its own to read back.
    std::vector<int16_t> frames = Ramp(block);
    uint64_t done = 0;
    for (; total - done > block; done += block) w.Write(frames.data(), block);
    frames = Ramp(size_t(total - done), 777);
    w.Write(frames.data(), size_t(total - done));
    ASSERT_TRUE(w.Close(&error)) << error;
    char form[4] = {};
    std::ifstream(name, std::ios::binary).read(form, 4);
    EXPECT_EQ(std::string(form, 4), "RF64");
    // ReadWav would take 4 GiB of memory: the count and the last frames
    // through libsndfile itself.
    SF_INFO info = {};
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(uint64_t(info.frames), total);
    const size_t last = 1000;
    std::vector<int16_t> tail(2 * last);
    EXPECT_EQ(sf_seek(file, sf_count_t(total - last), SEEK_SET), sf_count_t(total - last));
    EXPECT_EQ(sf_readf_short(file, tail.data(), last), sf_count_t(last));
    sf_close(file);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), frames.end() - 2 * last));
}

// What lies between the emulation and the device, without the device: a
// full ring drops what does not fit rather than overwrite frames not yet
// played, and a device left short counts as running dry once a stretch,
// but not while the last frames drain away at the end.
TEST(FrameRing, KeepsUnplayedFramesAndCountsOnlyDryStretchesBeforeTheEnd) {
    FrameRing ring;
    ring.Reset(100);
    std::vector<int16_t> first = Ramp(70), second = Ramp(70, 70);
    ring.Push(first.data(), 70);
    ring.Push(second.data(), 70);  // room for 30 of them
    EXPECT_EQ(ring.Queued(), 100u);
    EXPECT_EQ(ring.Dropped(), 40u);
    std::vector<int16_t> played(2 * 60);
    ring.Take(played.data(), 60);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), first.begin())) << "overwritten";
    // Across the ring's end: frames 60-99 of those pushed, then 100-149.
    std::vector<int16_t> third = Ramp(50, 100);
    ring.Push(third.data(), 50);
    EXPECT_EQ(ring.Dropped(), 40u);
    played.assign(2 * 90, -1);
    ring.Take(played.data(), 90);
    EXPECT_TRUE(played == Ramp(90, 60)) << "frames lost or out of order";
    EXPECT_EQ(ring.DryRuns(), 0u);

    // Short twice in a row: one stretch of silence.
    std::vector<int16_t> last = Ramp(10, 150);
    ring.Push(last.data(), 10);
    played.assign(2 * 40, -1);
    ring.Take(played.data(), 40);
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + 20, last.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 20, played.end(), [](int16_t s) { return s == 0; }));
    ring.Take(played.data(), 40);
    EXPECT_EQ(ring.DryRuns(), 1u);
    ring.Push(third.data(), 10);
    ring.Take(played.data(), 10);
    ring.Take(played.data(), 40);
    EXPECT_EQ(ring.DryRuns(), 2u) << "a new stretch after frames came again";

    // The end: what is left drains, and the device is short by rule.
    ring.Push(third.data(), 20);
    ring.Take(played.data(), 10);
    ring.SetEnding();
    ring.Take(played.data(), 40);
    ring.Take(played.data(), 40);
    EXPECT_EQ(ring.DryRuns(), 2u) << "the final drain was counted as running dry";
    EXPECT_EQ(ring.Queued(), 0u);
}

// The loudest steps the module can make (all three channels from 0 to full
// level, and back once the high-pass has taken the full level's DC away)
// overshoot full scale once band-limited: the overshoot saturates at the
// end of the range it goes past and is counted, never wraps round; the
// level the step brings drains away as through a capacitor, and the stream
// is as long as the time it covers.
TEST(AudioOutput, AFullScaleStepSaturatesAndItsLevelDrainsAway) {
    struct Case {
        const char* what;
        int16_t before, after;
        uint64_t beforeTicks, afterTicks;
        int16_t peak;  // where the overshoot saturates
    };
    const uint64_t second = AudioOutput::kTickHz;
    const Case cases[] = {
        {"up", 0, 32767, second / 10, second + 12345, 32767},
        {"down", 32767, 0, second, second / 2 + 12345, -32768},
    };
    for (const Case& c : cases) {
        Folder folder;
        AudioOptions options;
        options.rate = 48000;
        options.wav = folder.File("step.wav");
        AudioOutput audio;
        std::string error;
        ASSERT_TRUE(audio.Open(options, &error)) << error;
        for (uint64_t i = 0; i < c.beforeTicks + c.afterTicks; ++i) {
            ASSERT_EQ(audio.NextInterval(), AudioOutput::kTickTStates);
            int16_t level = i < c.beforeTicks ? c.before : c.after;
            audio.Take(level, level);
        }
        ASSERT_TRUE(audio.Finish(&error)) << error;
        EXPECT_GT(audio.Clipped(), 0u) << c.what;
        WavData wav;
        ASSERT_TRUE(ReadWav(options.wav, &wav, &error)) << error;
        EXPECT_EQ(wav.samples.size() / 2,
                  (c.beforeTicks + c.afterTicks) * options.rate / AudioOutput::kTickHz);
        size_t step = size_t(c.beforeTicks * options.rate / AudioOutput::kTickHz);
        int16_t lowest = 32767, highest = -32768;
        for (size_t i = step; i < step + 480; ++i) {  // 10 ms from the step
            lowest = std::min(lowest, wav.samples[2 * i]);
            highest = std::max(highest, wav.samples[2 * i]);
        }
        if (c.peak > 0) {
            EXPECT_EQ(highest, c.peak) << c.what;
            EXPECT_GE(lowest, 0) << c.what << ": an overshoot wrapped round";
        } else {
            EXPECT_EQ(lowest, c.peak) << c.what;
            EXPECT_LE(highest, 0) << c.what << ": an overshoot wrapped round";
        }
        EXPECT_LT(std::abs(wav.samples[wav.samples.size() - 2]), 33)
            << c.what << ": the step's level is left";
    }
}

// The module's first output: a square wave; its second: the first's until
// tick split, then a wave of its own.
int16_t FirstOutput(uint64_t tick) {
    return (tick / 284) % 2 ? 9000 : 0;
}
int16_t SecondOutput(uint64_t tick, uint64_t split) {
    return tick < split ? FirstOutput(tick) : (tick / 97) % 2 ? 7000 : 0;
}

enum class Outputs { kBoth, kFirstOnBoth, kSecondOnBoth };

// A second of ticks through the band-limited output at rate: the frames of
// its WAV file.
std::vector<int16_t> Resampled(const Folder& folder, uint32_t rate, uint64_t split,
                               Outputs outputs) {
    AudioOptions options;
    options.rate = rate;
    options.wav = folder.File("resampled.wav");
    AudioOutput audio;
    std::string error;
    EXPECT_TRUE(audio.Open(options, &error)) << error;
    for (uint64_t tick = 0; tick < AudioOutput::kTickHz; ++tick) {
        int16_t first = FirstOutput(tick), second = SecondOutput(tick, split);
        if (outputs == Outputs::kFirstOnBoth) second = first;
        if (outputs == Outputs::kSecondOnBoth) first = second;
        audio.Take(first, second);
    }
    EXPECT_TRUE(audio.Finish(&error)) << error;
    WavData wav;
    EXPECT_TRUE(ReadWav(options.wav, &wav, &error)) << error;
    return wav.samples;
}

// Equal outputs are resampled once, and give the samples both channels
// would (the end-to-end checksums hold them to those written when every
// channel was resampled). Where the outputs come to differ, the first
// channel keeps its samples bit for bit, and the second, the first plus the
// resampled difference, is the second output's own within the rounding of
// that sum: wherever the split falls, at the start, on a tick where an
// output frame falls or between, and at a rate whose frames meet the ticks
// only once a second.
TEST(AudioOutput, OutputsThatComeToDifferAreResampledEachAsItsOwn) {
    Folder folder;
    struct Case {
        uint32_t rate;
        uint64_t split;  // tick
    };
    for (Case c : {Case{44100, 0}, Case{44100, 2500 * 40}, Case{44100, 123457}, Case{48000, 77777},
                   Case{44101, 180001}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, split at tick " << c.split);
        std::vector<int16_t> both = Resampled(folder, c.rate, c.split, Outputs::kBoth);
        std::vector<int16_t> first = Resampled(folder, c.rate, c.split, Outputs::kFirstOnBoth);
        std::vector<int16_t> second = Resampled(folder, c.rate, c.split, Outputs::kSecondOnBoth);
        ASSERT_EQ(both.size(), size_t(2 * c.rate));
        ASSERT_EQ(first.size(), both.size());
        ASSERT_EQ(second.size(), both.size());
        size_t own = 0, rounded = 0;
        for (size_t i = 0; i < both.size(); i += 2) {
            ASSERT_EQ(first[i], first[i + 1]) << "frame " << i / 2;
            ASSERT_EQ(second[i], second[i + 1]) << "frame " << i / 2;
            ASSERT_EQ(both[i], first[i]) << "frame " << i / 2;
            ASSERT_LE(std::abs(both[i + 1] - second[i + 1]), 1) << "frame " << i / 2;
            rounded += both[i + 1] != second[i + 1];
            own += both[i + 1] != both[i];
        }
        EXPECT_GT(own, (c.rate - c.split * c.rate / AudioOutput::kTickHz) / 2)
            << "the second channel plays its own wave after the split";
        EXPECT_LT(rounded, size_t(c.rate) / 100);
    }
}

}  // namespace
}  // namespace machine
