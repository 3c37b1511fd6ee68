/*
 * Runs the host program as a child process for the end-to-end tests and measures the files it
 * leaves behind. Command builds the arguments and environment, Spawn starts the child with the
 * chosen descriptors, and WaitForExit collects it; RunHost does all this in one call, while
 * RunningHost keeps the child alive so that a test can read, write and signal in between. Output
 * must be drained before the exit is awaited, since a child that fills a pipe or terminal stops
 * until someone reads. The remaining functions build and read cartridge images and measure pitch,
 * level and spectrum in recorded sound.
 */
#include "tests/e2e/Support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "cartridge/ByteOrder.h"
#include "tests/support/Riff.h"

extern char** environ;

namespace e2e {

namespace {

// The argument and environment lists of one run.
struct Command {
    // The fixed settings come first, then extraEnv, then whatever this process has that neither of
    // them names. The lists of pointers refer to the strings held in the same object, so a Command
    // must stay where it was built until the spawn is done.
    Command(const TempFolder& folder, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {}) {
        // English texts, whatever the machine's language, and no catalogue
        // from the machine's data folders.
        env = {"XDG_DATA_HOME=" + folder.File("data"), "XDG_DATA_DIRS=" + folder.File("data-dirs"),
               "XDG_CONFIG_HOME=" + folder.File("config"), "HOME=" + folder.Path(), "LANGUAGE=en"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        const char* locale[] = {"LC_ALL=", "LC_MESSAGES=", "LANG="};
        // Compares up to and including the '=', so HOME= replaces HOME but leaves a variable like
        // HOMEPAGE alone. Entries of extraEnv need their '=': without one the length becomes 0,
        // which matches every variable.
        auto replaced = [&](const char* entry) {
            for (const std::string& e : env)
                if (std::strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
            // These are dropped whatever they hold, yet a test can still set them, because
            // extraEnv is put into env without this check.
            for (const char* name : locale)
                if (std::strncmp(entry, name, strlen(name)) == 0) return true;
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e)
            if (!replaced(*e)) env.push_back(*e);
        argv = {DUOSLOT_HOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // Pointers are taken once the strings are all in place: a vector that grows moves its
        // strings and would leave earlier pointers dangling. The null at the end of each list is
        // how posix_spawn finds its length.
        for (auto& a : argv) argvList.push_back(a.data());
        argvList.push_back(nullptr);
        for (auto& e : env) envList.push_back(e.data());
        envList.push_back(nullptr);
    }
    std::vector<std::string> argv, env;
    std::vector<char*> argvList, envList;
};

// Starts the host with out and err as its descriptors 1 and 2 (-1: closed),
// and in as its 0 (-1: this process's own), in folder (empty: this
// process's own). A file size limit and an ignored SIGXFSZ pass from this
// process to the child, so they are set here for the moment of the spawn.
pid_t Spawn(Command* command, int out, int err, long fileSizeLimit, const std::string& folder = "",
            int in = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The duplicate made at 0, 1 or 2 does not inherit close-on-exec, so it reaches the host while
    // the original descriptor is closed there.
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    const int targets[2] = {1, 2};
    const int sources[2] = {out, err};
    for (int i = 0; i < 2; ++i) {
        if (sources[i] < 0)
            posix_spawn_file_actions_addclose(&actions, targets[i]);
        else
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    }
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Kept for the restore below. The limit and the signal's setting hold for the whole process,
    // so other threads that write files during the spawn are bound by them too.
    const struct rlimit before = limit;
    struct sigaction xfsz;
    if (fileSizeLimit > 0) {
        // Lowers the soft limit and leaves the hard one, so that the old value can be set again
        // without privileges.
        limit.rlim_cur = rlim_t(fileSizeLimit);
        setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across exec, whereas a handler would be reset to the
        // default.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &xfsz);  // a short write instead of the signal
    }
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid undefined on failure, hence the
    // explicit -1 that callers test for.
    if (posix_spawn(&pid, command->argv[0].c_str(), &actions, nullptr, command->argvList.data(),
                    command->envList.data()) != 0)
        pid = -1;
    if (fileSizeLimit > 0) {
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &xfsz, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 for a host that did not exit by itself; one that
// runs past the deadline is killed.
int WaitForExit(pid_t pid, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, WNOHANG) == pid)
            return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        // Looked at after waitpid, so a host that has already ended is collected even when the
        // deadline is 0. The second waitpid blocks until the killed child is reaped, and no zombie
        // stays behind.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -1;
        }
        usleep(2000);
    }
}

// Sanitizer builds run many times slower than the plain one.
constexpr double kDeadline = 300;

// A descriptor for one of the host's streams: a file of the folder, a pipe
// whose read end is already closed, or none.
int StreamFor(Stream stream, const std::string& path) {
    switch (stream) {
        case Stream::kFile:
            return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        case Stream::kClosedPipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            // With no reader left, a write to the other end raises SIGPIPE, or fails with EPIPE
            // where that signal is ignored.
            close(ends[0]);
            return ends[1];
        }
        case Stream::kClosed:
        case Stream::kTerminal:  // made by RunHost
            break;
    }
    return -1;
}

// Reads what the terminal shows until the last descriptor of its other end
// is closed (the host has ended) or the deadline passes.
std::string ReadTerminal(int master, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string shown;
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {master, POLLIN, 0};
        // Waits 100 ms at most, so the deadline is looked at again even while the terminal stays
        // silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO: no one holds the terminal any more
        shown.append(buffer, size_t(n));
    }
    return shown;
}

}  // namespace

HostRun RunHost(const TempFolder& folder, const Launch& launch) {
    std::string outPath = folder.File("stdout.txt");
    std::string errPath = folder.File("stderr.txt");
    Command command(folder, launch.args, launch.env);
    int master = -1, terminal = -1;
    if (launch.out == Stream::kTerminal || launch.err == Stream::kTerminal) {
        // One terminal serves both streams if both ask for it, and their texts then arrive mixed
        // in run.terminal.
        if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("no pseudo-terminal");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
    }
    int out = launch.out == Stream::kTerminal ? terminal : StreamFor(launch.out, outPath);
    int err = launch.err == Stream::kTerminal ? terminal : StreamFor(launch.err, errPath);
    int in = -1;
    if (launch.input) {
        std::string inPath = folder.File("stdin.txt");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for the host.
        std::ofstream(inPath, std::ios::binary) << *launch.input;
        in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    auto began = std::chrono::steady_clock::now();
    pid_t pid = Spawn(&command, out, err, launch.fileSizeLimit, launch.folder, in);
    // This process must give up its copy of the terminal: as long as it is open, ReadTerminal sees
    // no end and would run to its deadline. When both streams share the terminal, out and err are
    // the same number and may be closed just once.
    if (out >= 0) close(out);
    if (err >= 0 && err != out) close(err);
    if (in >= 0) close(in);
    HostRun run;
    if (master >= 0) {
        // Read before the wait, as the host could block on a full terminal and never exit. The
        // timeout applies to the reading and then again to the wait, so a hanging host can take
        // twice as long.
        if (pid > 0) run.terminal = ReadTerminal(master, launch.timeoutSeconds);
        close(master);
    }
    if (pid > 0) run.status = WaitForExit(pid, launch.timeoutSeconds);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Read after the host has ended, when the files are complete.
    if (launch.out == Stream::kFile) run.out = ReadText(outPath);
    if (launch.err == Stream::kFile) run.err = ReadText(errPath);
    return run;
}

HostRun RunHost(const TempFolder& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& env, double timeoutSeconds) {
    Launch launch;
    launch.args = args;
    launch.env = env;
    launch.timeoutSeconds = timeoutSeconds;
    return RunHost(folder, launch);
}

RunningHost::RunningHost(const TempFolder& folder, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, bool input)
    : folder_(folder) {
    Command command(folder, args, env);
    // The input pair starts at -1, so that without input Spawn leaves descriptor 0 alone and in_
    // stays -1, which Send refuses.
    int ends[2], inEnds[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (input && pipe2(inEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int err = StreamFor(Stream::kFile, folder.File("stderr.txt"));
    pid_ = Spawn(&command, ends[1], err, 0, "", inEnds[0]);
    // The host must hold the last write end, or Read would never see the pipe end after the host
    // has gone.
    close(ends[1]);
    close(err);
    if (input) close(inEnds[0]);
    out_ = ends[0];
    in_ = inEnds[1];
}

RunningHost::~RunningHost() {
    // Wait sets pid_ to -1 once the child is collected. The test matters: kill with -1 would
    // signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
}

// Appends what the pipe gives until until() holds (true), the pipe ends or
// the seconds pass (false).
bool RunningHost::Read(const std::function<bool()>& until, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Asked before any reading, so text that arrived earlier counts at once. The time left is
    // worked out anew each round, which makes the limit one for the whole call and not for each
    // piece.
    while (!until()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd p = {out_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        read_.append(buffer, size_t(n));
    }
    return true;
}

bool RunningHost::WaitFor(const std::string& text, double seconds) {
    // Searches all that was read since the start, so a text split over two reads is found, and one
    // that was already seen matches again.
    return Read([&] { return read_.find(text) != std::string::npos; }, seconds);
}

void RunningHost::Signal(int signal) {
    // For use before Wait: afterwards pid_ is -1, which kill does not take as a single process.
    kill(pid_, signal);
}

void RunningHost::Send(const std::string& text) {
    // A partly written text counts as a failure too, since the rest is not sent again.
    if (in_ < 0 || write(in_, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write to the host's standard input");
}

bool RunningHost::WaitForError(const std::string& text, size_t from, double seconds, size_t* at) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Standard error goes to a file, so it is read afresh every 10 ms. The search starts at
        // from; a caller who passes the last offset found plus the text's length waits for the
        // next occurrence. The file is searched before the clock is looked at, so at least one
        // search takes place.
        size_t found = ReadText(folder_.File("stderr.txt")).find(text, from);
        if (found != std::string::npos) {
            if (at != nullptr) *at = found;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(10000);
    }
}

HostRun RunningHost::Wait() {
    HostRun run;
    // The output ends when the host does.
    Read([] { return false; }, kDeadline);
    // The pipe is empty by now, so the host cannot be stuck on its output. in_ is still open,
    // however: a host that waits for the end of its input would run into the deadline.
    run.status = WaitForExit(pid_, kDeadline);
    // The number may be given to another process once the child is collected, so the destructor
    // must not kill it.
    pid_ = -1;
    run.out = read_;
    run.err = ReadText(folder_.File("stderr.txt"));
    return run;
}

std::vector<std::string> RaiseAt(const std::string& moment) {
    // AddressSanitizer wants its runtime loaded first; the preloaded library
    // comes before it and is none of its business.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Command drops an inherited variable that extraEnv names, so the machine's options are
    // carried over here: "a=1" becomes "a=1:verify_asan_link_order=0".
    std::string options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    return {std::string("LD_PRELOAD=") + DUOSLOT_RAISE_SHIM, "DUOSLOT_RAISE=" + moment,
            "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

Page Program(const std::string& name) {
    std::vector<uint8_t> bytes = ReadBytes(std::string(DUOSLOT_E2E_PROGRAMS) + "/" + name + ".bin");
    if (bytes.size() != kPageSize) throw std::runtime_error(name + ".bin is not one page");
    return bytes;
}

Page SignedPage(uint8_t number) {
    Page page(kPageSize, 0);
    // The number is the one byte that may differ from zero, so pages can be told apart by it;
    // number 0 gives a page of zeros.
    page[0x1000] = number;
    return page;
}

void WritePlain(const std::string& path, const std::vector<Page>& pages) {
    riff::WriteFile(path, riff::PlainImage(pages));
}

void WriteExtended(const std::string& path, const std::vector<Page>& pages) {
    riff::WriteFile(path, riff::ExtendedImage(pages));
}

std::map<uint32_t, Page> ReadExtended(const std::string& path) {
    std::map<uint32_t, Page> pages;
    std::vector<uint8_t> f = ReadBytes(path);
    // Anything too short or without the two marks gives an empty map and not an error, so a test
    // sees missing pages.
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
        std::memcmp(f.data() + 8, "CXME", 4) != 0)
        return pages;
    size_t at = 12;
    // at never passes the file's end, because a chunk is stepped over only after its size was
    // found to fit; the unsigned difference therefore cannot wrap.
    while (f.size() - at >= 8) {
        uint32_t size = LittleEndian32(f.data() + at + 4);
        // A chunk that claims more than is left ends the walk, and the pages before it are kept.
        if (size > f.size() - at - 8) break;
        // The two bytes after CX form the key, high byte first: 0x01 and 0x02 give 0x0102 = 258. A
        // later chunk with the same key replaces the earlier one.
        if (f[at] == 'C' && f[at + 1] == 'X')
            pages[uint32_t(f[at + 2] << 8 | f[at + 3])] =
                Page(f.begin() + long(at + 8), f.begin() + long(at + 8 + size));
        at += 8 + size;
    }
    return pages;
}

machine::WavData ReadAudio(const std::string& path) {
    machine::WavData wav;
    std::string error;
    if (!machine::ReadWav(path, &wav, &error)) throw std::runtime_error(error);
    return wav;
}

namespace {

// The left channel's frames from one time to another, clamped to the file.
std::vector<double> Left(const machine::WavData& wav, double from, double to) {
    // Samples are interleaved, one per channel in each frame. At 44100 Hz and two channels, 0.5 s
    // is frame 22050, whose left sample has the index 44100. Times must not be negative, and an
    // end before the start gives an empty list.
    size_t frames = wav.samples.size() / wav.channels;
    size_t first = std::min(size_t(from * wav.rate), frames);
    size_t last = std::min(size_t(to * wav.rate), frames);
    std::vector<double> left;
    for (size_t i = first; i < last; ++i) left.push_back(wav.samples[i * wav.channels]);
    return left;
}

}  // namespace

double MeasuredFrequency(const machine::WavData& wav, double from, double to) {
    std::vector<double> left = Left(wav, from, to);
    if (left.empty()) return 0;
    auto [low, high] = std::minmax_element(left.begin(), left.end());
    // The middle between the extremes serves as level, so a wave that does not swing around zero
    // is still crossed: one between 0 and 2000 is measured at 1000. A constant signal has no
    // rising crossing and gives 0.
    return CrossingFrequency(wav, from, to, (*low + *high) / 2);
}

double CrossingFrequency(const machine::WavData& wav, double from, double to, double level) {
    std::vector<double> left = Left(wav, from, to);
    std::vector<size_t> rising;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < level && left[i] >= level) rising.push_back(i);
    if (rising.size() < 2) return 0;
    // n crossings enclose n - 1 periods. Crossings at frames 10, 110 and 210 at 44100 Hz give 2 *
    // 44100 / 200 = 441 Hz. Counting from the first to the last leaves out the broken periods at
    // both ends.
    return double(rising.size() - 1) * wav.rate / double(rising.back() - rising.front());
}

double MeanLevel(const machine::WavData& wav, double from, double to) {
    std::vector<double> left = Left(wav, from, to);
    double sum = 0;
    for (double v : left) sum += v;
    return left.empty() ? 0 : sum / double(left.size());
}

namespace {

// The spectrum of the left channel over seconds from from, Hann-windowed or
// with every frame counted alike.
struct Spectrum {
    std::vector<double> magnitudes;  // line k at k × hzPerLine
    double hzPerLine;
};

// A span the file does not hold whole is refused: it would be measured on
// what is there, or on nothing.
Spectrum SpectrumOf(const machine::WavData& wav, double from, double seconds, bool hann,
                    const char* who) {
    if (size_t((from + seconds) * wav.rate) > wav.samples.size() / wav.channels || seconds <= 0 ||
        from < 0)
        throw std::invalid_argument(std::string(who) + ": the span is not all in the file");
    std::vector<double> left = Left(wav, from, from + seconds);
    size_t n = left.size();
    if (n < 2) throw std::invalid_argument(std::string(who) + ": too few frames to measure");
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // A transform of n real values has n / 2 + 1 distinct lines. The input is filled after the
    // plan is made, since planning may overwrite the arrays.
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
    // The Hann window falls to zero at both ends, which keeps a tone that does not fit the span in
    // whole periods from spreading over distant lines.
    for (size_t i = 0; i < n; ++i)
        in[i] =
            hann ? left[i] * 0.5 * (1 - std::cos(2 * M_PI * double(i) / double(n - 1))) : left[i];
    fftw_execute(plan);
    // Half a second at 44100 Hz is 22050 frames, so the lines lie 2 Hz apart. The magnitudes are
    // not divided by n and grow with the span.
    Spectrum spectrum{std::vector<double>(n / 2 + 1), double(wav.rate) / double(n)};
    for (size_t k = 0; k <= n / 2; ++k) spectrum.magnitudes[k] = std::hypot(out[k][0], out[k][1]);
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return spectrum;
}

}  // namespace

double StrayLineDb(const machine::WavData& wav, double from, double seconds, double tone,
                   double lowest) {
    // Refused, so that a check of stray lines can fail: without a tone
    // every harmonic is NaN and no line is ever farther than 200 Hz from
    // one.
    if (!(tone > 0)) throw std::invalid_argument("StrayLineDb needs a tone above 0 Hz");
    Spectrum spectrum = SpectrumOf(wav, from, seconds, true, "StrayLineDb");
    double toneLine = 0, stray = 0;
    for (size_t k = 0; k < spectrum.magnitudes.size(); ++k) {
        double f = double(k) * spectrum.hzPerLine, magnitude = spectrum.magnitudes[k];
        // The nearest multiple of the tone, but at least the tone itself, so that lines far below
        // it count as stray. With a tone of 1000 Hz, 2300 Hz rounds to 2000 and is stray at 300 Hz
        // away, while 2150 Hz is not. For tones up to 400 Hz no line above the tone can be stray,
        // as the harmonics lie too close together.
        double harmonic = std::max(1.0, std::round(f / tone)) * tone;
        if (std::fabs(f - tone) <= 200) toneLine = std::max(toneLine, magnitude);
        if (f >= lowest && std::fabs(f - harmonic) > 200) stray = std::max(stray, magnitude);
    }
    // The strongest stray line relative to the tone: a tenth of its magnitude gives -20 dB. The
    // floors keep silence from dividing by zero or taking the logarithm of zero.
    return 20 * std::log10(std::max(stray, 1e-12) / std::max(toneLine, 1e-12));
}

double LineLevelDb(const machine::WavData& wav, double from, double seconds, double frequency,
                   double halfWidth) {
    // Magnitudes depend on the number of frames, so levels can be compared between spans of equal
    // length and rate.
    Spectrum spectrum = SpectrumOf(wav, from, seconds, false, "LineLevelDb");
    double energy = 0;
    for (size_t k = 0; k < spectrum.magnitudes.size(); ++k) {
        double magnitude = spectrum.magnitudes[k];
        // Adds the power of the lines up to halfWidth away, both edges included. A width that
        // catches no line leaves the energy at 0.
        if (std::fabs(double(k) * spectrum.hzPerLine - frequency) <= halfWidth)
            energy += magnitude * magnitude;
    }
    // The factor is 10 because the magnitudes are already squared. The floor of 1e-24 makes -240
    // dB the lowest result.
    return 10 * std::log10(std::max(energy, 1e-24));
}

}  // namespace e2e
