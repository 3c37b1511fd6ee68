/*
 * Checks output paths ahead of a run, opens streams and writes whole files through the safe-write
 * helper, and looks after the standard descriptors. The functions share no state. Those that can
 * fail report through *error, as the path followed by a reason, mostly taken from errno, so errno
 * must be read before another call can change it.
 */
#include "host/machine/Outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/SafeWrite.h"

namespace machine {

namespace {

bool Fail(const std::string& path, const std::string& why, std::string* error) {
    *error = path + ": " + why;
    return false;
}

// Asks with the effective user and group, the ones an open would be judged by; plain access uses
// the real ones. On false, errno holds the reason for the caller.
bool MayWrite(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

bool CheckOutputPath(const std::string& path, bool makeFolders, bool regularOnly,
                     std::string* error) {
    if (path.empty()) return Fail(path, "no file name", error);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(path, "is a folder", error);
        if (regularOnly && !S_ISREG(st.st_mode)) return Fail(path, "not a regular file", error);
        if (!MayWrite(path)) return Fail(path, std::strerror(errno), error);
        return true;
    }
    // Only a name that doesn't exist goes on to the folder checks.
    if (errno != ENOENT) return Fail(path, std::strerror(errno), error);

    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    // Climbs to the nearest existing folder: for out/a/b.wav with only out present, from out/a to
    // out. The root is its own parent, which ends the climb.
    while (makeFolders && stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        std::filesystem::path up = folder.parent_path();
        if (up.empty()) up = ".";
        if (up == folder) break;
        folder = up;
    }
    if (stat(folder.c_str(), &st) != 0)
        return Fail(path, "folder " + folder.string() + ": " + std::strerror(errno), error);
    if (!S_ISDIR(st.st_mode)) return Fail(path, folder.string() + " is not a folder", error);
    // Creating a file needs write permission on the folder and search permission to reach it.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return Fail(path, "folder " + folder.string() + ": " + std::strerror(errno), error);
    return true;
}

// Through the safe-write helper's stream opening: a new file is created
// exclusively, never through a link planted at its name; a pipe or a
// terminal is written as it is.
FILE* OpenOutputStream(const std::string& path, std::string* error) {
    int fd = files::OpenStream(path.c_str());
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        // fdopen takes over the descriptor only when it succeeds.
        if (fd >= 0) close(fd);
    }
    return file;
}

bool WriteFile(const std::string& path, const void* data, size_t size, bool direct,
               std::string* error) {
    if (files::WriteFileSafely(path.c_str(), data, size, direct)) return true;
    *error = path + ": " + std::strerror(errno);
    return false;
}

bool NamesStandardOutput(const std::string& path) {
    if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1")
        return true;
    struct stat named, out;
    // The same device and inode mean the same pipe or terminal under another name. A regular file
    // doesn't count, even when standard output is redirected to it.
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           !S_ISREG(named.st_mode) && named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        // open returns the lowest free number, so normally it already fills the gap.
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace machine
