// What duoslot-host keeps of a program's console text: the peak resident
// memory of a run of a program that prints without end (chatter.asm, about
// 330 KB of text an emulated second), over 1 emulated second and over 600,
// its text sent to /dev/null through standard output and through --console.
// The text must go out as it comes: the long run may take at most 8 MB more
// than the short one.
//
//   console_memory [SECONDS]      (the long run's length, default 600)
//
// Prints both figures for each route; exits 1 when one misses the bar, 2
// when a run fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Riff.h"

namespace {

constexpr long kBarKiB = 8 * 1024;

// Peak resident memory of one run, in KiB; -1 when the run failed.
long PeakKiB(const support::TempFolder& folder, const std::string& cartridge,
             const std::string& seconds, bool consoleFile) {
    std::vector<std::string> args = {
        DUOSLOT_HOST_PATH,       "--cartridge", cartridge, "--settings",
        folder.File("settings"), "--seconds",   seconds};
    if (consoleFile) args.insert(args.end(), {"--console", "/dev/null"});
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0) _exit(127);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("XDG_DATA_HOME", folder.File("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::string seconds = argc > 1 ? argv[1] : "600";
    support::TempFolder folder("console-memory");
    std::ifstream program(DUOSLOT_CHATTER_BIN, std::ios::binary);
    riff::Bytes page((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    if (page.empty()) {
        std::fprintf(stderr, "console_memory: cannot read %s\n", DUOSLOT_CHATTER_BIN);
        return 2;
    }
    page.resize(riff::kPageSize, 0);
    std::string cartridge = folder.File("chatter.cpr");
    riff::WriteFile(cartridge, riff::PlainImage({page}));

    int status = 0;
    for (bool consoleFile : {false, true}) {
        const char* route = consoleFile ? "--console /dev/null" : "standard output";
        long shortRun = PeakKiB(folder, cartridge, "1", consoleFile);
        long longRun = PeakKiB(folder, cartridge, seconds, consoleFile);
        if (shortRun < 0 || longRun < 0) {
            std::fprintf(stderr, "console_memory: duoslot-host failed (%s)\n", route);
            return 2;
        }
        long growth = longRun - shortRun;
        std::printf("%-20s peak RSS: 1 s %ld KiB, %s s %ld KiB: %+ld KiB (bar: at most %+ld)\n",
                    route, shortRun, seconds.c_str(), longRun, growth, kBarKiB);
        if (growth > kBarKiB) status = 1;
    }
    return status;
}
