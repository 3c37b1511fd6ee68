#include "host/machine/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace machine {

namespace {

std::string Reason(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

}  // namespace

OutputFile::~OutputFile() {
    Abort();
}

int OutputFile::Begin(const std::string& target, std::string* error) {
    Abort();
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) *error = Reason(target);
        target_ = target;
        return fd_;
    }
    // The file a symbolic link names is the one to replace.
    target_ = target;
    if (exists) {
        char resolved[PATH_MAX];
        if (realpath(target.c_str(), resolved) != nullptr) target_ = resolved;
        // Replacing a file its user may not write would get round its
        // permissions: it is refused, as opening it would be.
        if (access(target_.c_str(), W_OK) != 0) {
            *error = Reason(target);
            return -1;
        }
    }
    size_t slash = target_.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) {
        *error = Reason(target);
        return -1;
    }
    temp_ = buffer.data();
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
    return fd_;
}

bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) return true;
    // A pipe or a terminal is not synced: there is nothing to sync it to.
    bool ok = Direct() || fsync(fd_) == 0;
    int failure = ok ? 0 : errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    fd_ = -1;
    if (ok && !Direct() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        *error = target_ + ": " + std::strerror(failure);
        if (!Direct()) unlink(temp_.c_str());
    }
    temp_.clear();
    return ok;
}

void OutputFile::Abort() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace machine
