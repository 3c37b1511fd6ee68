// What the end-to-end tests need around duoslot-host: running it as a user
// would (a child process with its own data and settings folders), building
// cartridge files from assembled pages, reading saved extended images, and
// measuring the audio it wrote.
#ifndef DUOSLOT_TESTS_E2E_SUPPORT_H
#define DUOSLOT_TESTS_E2E_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/machine/Wav.h"

namespace e2e {

using Page = std::vector<uint8_t>;  // 16 KB

constexpr size_t kPageSize = 0x4000;

// A folder of its own for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct HostRun {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string out;     // standard output: the module's trace lines
    std::string err;     // standard error: the summary (and the console without --console)
    double seconds = 0;  // wall time from the start to the exit
};

// Runs duoslot-host with args; its data and configuration folders are inside
// folder, so nothing of the user's is touched; the texts are English
// whatever the machine's language. env adds or replaces variables
// ("NAME=value"). A run that takes longer than timeoutSeconds is killed:
// status -1.
HostRun RunHost(const TempFolder& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, int timeoutSeconds = 120);

// A 16 KB page from an assembled program of the build.
Page Program(const std::string& name);
// A page with byte number at every signature place (offset &1000).
Page SignedPage(uint8_t number);

// Cartridge files as the module reads them.
void WritePlain(const std::string& path, const std::vector<Page>& pages);
void WriteExtended(const std::string& path, const std::vector<Page>& pages);
// The pages of an extended image by page number; empty when it is none.
std::map<uint32_t, Page> ReadExtended(const std::string& path);

std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);

// The left channel of a WAV file (asserting it reads).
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
// the strongest line at or above lowest Hz and farther than 200 Hz from every
// harmonic of tone (0 Hz is none), in dB relative to the tone's own line.
double StrayLineDb(const machine::WavData& wav, double from, double seconds, double tone,
                   double lowest = 0);

}  // namespace e2e

#endif
