/*
 * Runs a program to its end and returns its exit status and output. The child's streams are
 * directed into unnamed temporary files, which the parent reads back only after waiting for the
 * child. Failures along the way are thrown, and the capture files are closed on every path.
 */
#include "tests/support/Run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/Files.h"

// POSIX leaves this declaration to the program; it hands the child the parent's environment.
extern char** environ;

namespace support {

namespace {

// An unnamed file for one captured stream: it is gone once closed, and
// unlike a pipe it needs no reader while the program writes.
int CaptureFile() {
    std::string name = (std::filesystem::temp_directory_path() / "duoslot-run-XXXXXX").string();
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot make a file " + name + ": " + strerror(errno));
    unlink(name.c_str());
    return fd;
}

std::string Captured(int fd, const char* stream) {
    // The child's copy of the descriptor shares its file offset, which stands behind the last byte
    // written, so reading starts with a rewind.
    if (lseek(fd, 0, SEEK_SET) != 0)
        throw std::runtime_error(std::string("cannot read the captured ") + stream);
    return ReadToEnd(fd, std::string("the captured ") + stream);
}

// Closes the descriptors it holds however the run ends.
struct Descriptors {
    int out = -1, err = -1;
    ~Descriptors() {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
    }
};

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& outputPath) {
    Descriptors captured;
    if (outputPath.empty()) captured.out = CaptureFile();
    captured.err = CaptureFile();

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> list;
    // The pointers lead into argv's strings, so argv must be complete before this loop and outlive
    // the spawn.
    for (std::string& arg : argv) list.push_back(arg.data());
    list.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputPath.empty())
        posix_spawn_file_actions_adddup2(&actions, captured.out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The copy made by dup2 does not carry the close-on-exec flag, so it stays open in the program
    // while the original descriptor closes.
    posix_spawn_file_actions_adddup2(&actions, captured.err, 2);
    pid_t pid;
    // The error comes back as the return value, not through errno.
    int error = posix_spawnp(&pid, list[0], &actions, nullptr, list.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot run " + program + ": " + strerror(error));

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
    ProgramRun run;
    // A program ended by a signal has no exit status and gives -1.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (outputPath.empty()) run.out = Captured(captured.out, "standard output");
    run.err = Captured(captured.err, "standard error");
    return run;
}

}  // namespace support
