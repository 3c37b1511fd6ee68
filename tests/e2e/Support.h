// What the end-to-end tests need around duoslot-host: running it as a user
// would (a child process with its own data and settings folders), building
// cartridge files from assembled pages, reading saved extended images, and
// measuring the audio it wrote.
#ifndef DUOSLOT_TESTS_E2E_SUPPORT_H
#define DUOSLOT_TESTS_E2E_SUPPORT_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/machine/Wav.h"
#include "tests/support/Files.h"

namespace e2e {

using Page = std::vector<uint8_t>;  // 16 KB

constexpr size_t kPageSize = 0x4000;

using support::ReadBytes;
using support::ReadText;
using support::TempFolder;

struct HostRun {
    int status = -1;       // exit status, or -1 when it did not exit normally
    std::string out;       // standard output: the console text without --console
    std::string err;       // standard error: the summary
    std::string terminal;  // what a terminal given as a stream showed, as its bytes came
    double seconds = 0;    // wall time from the start to the exit
};

// How one of duoslot-host's standard streams is connected.
enum class Stream {
    kFile,        // a file of the folder, read back into HostRun
    kClosedPipe,  // a pipe nobody reads: every write fails with EPIPE
    kClosed,      // no descriptor at all
    kTerminal,    // a pseudo-terminal, one for all streams given so, read into terminal
};

struct Launch {
    std::vector<std::string> args;
    Stream out = Stream::kFile;
    Stream err = Stream::kFile;
    long fileSizeLimit = 0;        // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; 0: none
    std::vector<std::string> env;  // variables added or replaced ("NAME=value")
    double timeoutSeconds = 300;   // then the host is killed (status -1)
    std::string folder;            // the working folder; empty: the test's own
    // Standard input, from a file holding this; none: the test's own.
    std::optional<std::string> input;
};

// Runs duoslot-host; its data and configuration folders are inside folder,
// so nothing of the user's is touched, and its texts are English whatever
// the machine's language. A run that takes longer than its time limit is
// killed (status -1).
HostRun RunHost(const TempFolder& folder, const Launch& launch);
HostRun RunHost(const TempFolder& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, double timeoutSeconds = 300);

// duoslot-host started and left running, its standard output read through
// a pipe as it comes: a test can wait for a console line, then signal it.
class RunningHost {
public:
    // With input, its standard input is a pipe written by Send.
    RunningHost(const TempFolder& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, bool input = false);
    ~RunningHost();  // kills and reaps a host still running
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    // Reads standard output until it holds text; false when the output ends
    // or the seconds pass first.
    bool WaitFor(const std::string& text, double seconds = 30);
    void Signal(int signal);
    void Send(const std::string& text);
    // Reads standard error (a file) until it holds text after offset from;
    // false when the seconds pass first. *at: where it was found.
    bool WaitForError(const std::string& text, size_t from = 0, double seconds = 30,
                      size_t* at = nullptr);
    // Waits for the end (killing the host after a minute) and reads the
    // rest; out is all of standard output.
    HostRun Wait();

private:
    bool Read(const std::function<bool()>& until, double seconds);

    const TempFolder& folder_;
    int pid_ = -1;
    int out_ = -1;  // read end of the standard output's pipe
    int in_ = -1;   // write end of the standard input's pipe
    std::string read_;
};

// The variables for a Launch's env that make the host signal itself once
// at a chosen moment, described as tests/e2e/raise_shim.c reads it:
// "create:TEXT:SIGNAL" after it creates a file whose path holds TEXT,
// "rename:NAME:SIGNAL" before it renames a file onto one named NAME.
std::vector<std::string> RaiseAt(const std::string& moment);

// A 16 KB page from an assembled program of the build.
Page Program(const std::string& name);
// A page with byte number at every signature place (offset &1000).
Page SignedPage(uint8_t number);

// Cartridge files as the module reads them.
void WritePlain(const std::string& path, const std::vector<Page>& pages);
void WriteExtended(const std::string& path, const std::vector<Page>& pages);
// The pages of an extended image by page number; empty when the file is no
// extended image, std::runtime_error when it does not read.
std::map<uint32_t, Page> ReadExtended(const std::string& path);

// A whole WAV file, every channel; throws std::runtime_error when it does
// not read.
machine::WavData ReadAudio(const std::string& path);
// The frequency of a periodic signal between two times, from the rising
// crossings of the level half-way between its lowest and highest sample:
// one crossing per period for a square wave, a sawtooth or a triangle.
double MeasuredFrequency(const machine::WavData& wav, double from, double to);
// The same from the rising crossings of a given level.
double CrossingFrequency(const machine::WavData& wav, double from, double to, double level);
// The mean of the left channel between two times.
double MeanLevel(const machine::WavData& wav, double from, double to);
// From a Hann-windowed spectrum of the left channel over seconds from from:
// the strongest line at or above lowest Hz (0 is no floor) and farther
// than 200 Hz from every harmonic of tone, in dB relative to the tone's own
// line. std::invalid_argument unless tone is above 0 Hz and the file holds
// the whole span.
double StrayLineDb(const machine::WavData& wav, double from, double seconds, double tone,
                   double lowest = 0);
// The energy of the left channel over seconds from from in the lines of
// its spectrum within halfWidth Hz of frequency, in dB: every frame counts
// alike (no window), so a decaying note weighs as loud as it sounds. Only
// differences between two such figures mean anything. std::invalid_argument
// unless the file holds the whole span.
double LineLevelDb(const machine::WavData& wav, double from, double seconds, double frequency,
                   double halfWidth);

}  // namespace e2e

#endif
