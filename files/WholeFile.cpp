/*
 * Reads a regular file into a string up to a byte limit, and words the errno of a failed read for
 * a message. The caller passes the same limit to both calls, since the text for EFBIG quotes it.
 */
#include "files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "files/SafeWrite.h"

namespace files {

namespace {

bool Fail(int fd, int error) {
    // close may change errno, so the caller's error is taken by value beforehand and set only
    // afterwards.
    close(fd);
    errno = error;
    return false;
}

}  // namespace

bool ReadWholeFile(const char* path, size_t limit, std::string* contents) {
    int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0) return Fail(fd, errno);
    // The size is only a first guess: a file may grow while it is read, and
    // some (those of /proc) say 0 and still hold text.
    if (static_cast<unsigned long long>(status.st_size) > limit) return Fail(fd, EFBIG);
    try {
        // From here on a failure leaves contents cleared or partly filled; earlier failures leave
        // it untouched.
        contents->clear();
        contents->reserve(static_cast<size_t>(status.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Fail(fd, errno);
            if (got == 0) break;
            // The size held never exceeds limit, so the subtraction cannot wrap: with limit 100
            // and 90 held, 10 more bytes pass and 11 give EFBIG.
            if (static_cast<size_t>(got) > limit - contents->size()) return Fail(fd, EFBIG);
            contents->append(buffer, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        return Fail(fd, ENOMEM);
    }
    close(fd);
    return true;
}

std::string WholeFileError(int error, size_t limit) {
    switch (error) {
        // EISDIR and EINVAL carry the meanings OpenRegularFile gives them, which strerror's
        // general text would not convey.
        case EISDIR:
            return "a folder, not a file";
        case EINVAL:
            return "not a regular file";
        case EFBIG:
            return "larger than " + std::to_string(limit) + " bytes, the most it may hold";
        default:
            return strerror(error);
    }
}

}  // namespace files
