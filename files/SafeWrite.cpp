#include "files/SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

namespace files {

namespace {

constexpr char kPrefix[] = ".duoslot-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kPidDigits = 10;  // any pid_t, so every name has the same length
constexpr size_t kHashDigits = 8;
constexpr size_t kNameLength = kPrefixLength + kPidDigits + 1 + kHashDigits + sizeof kSuffix - 1;
constexpr int kMaxLinkHops = 40;

// FNV-1a: the same target name gives the same hash in every process, so a
// writer recognises the temporaries that others left for its target.
uint32_t NameHash(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string HashText(const std::string& name) {
    char text[kHashDigits + 1];
    snprintf(text, sizeof text, "%08x", static_cast<unsigned>(NameHash(name)));
    return text;
}

// The temporaries this process is writing now. Two threads may write the
// same target at once; only this tells the other thread's temporary from a
// leftover of a dead process that had the same id.
using InUseKey = std::tuple<dev_t, ino_t, std::string>;

std::mutex& InUseMutex() {
    static std::mutex mutex;
    return mutex;
}

// Freed with the library (the module may be unloaded), so nothing is left
// for a leak checker; every writer has finished by then.
std::set<InUseKey>& InUse() {
    static std::set<InUseKey> names;
    return names;
}

// Follows symbolic links by their text, so that the folder of the file they
// name is known: the temporary must stand there for the rename to replace
// that file rather than the link. A name that does not exist (yet) is its own
// target.
bool ResolveLinks(const std::string& path, std::string* target) {
    *target = path;
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat status;
        if (lstat(target->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string link(status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : PATH_MAX,
                         '\0');
        ssize_t length = readlink(target->c_str(), &link[0], link.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;  // the link grew while it was read
            return false;
        }
        link.resize(static_cast<size_t>(length));
        if (link.empty()) {
            errno = ENOENT;
            return false;
        }
        if (link[0] == '/') {
            *target = link;
        } else {
            size_t slash = target->rfind('/');
            *target = slash == std::string::npos ? link : target->substr(0, slash + 1) + link;
        }
    }
    errno = ELOOP;
    return false;
}

void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The id a temporary's name carries, or 0 when the name is not one of the
// temporaries of the target whose hash is given.
pid_t WriterOf(const char* entry, const std::string& hash) {
    if (strlen(entry) != kNameLength || strncmp(entry, kPrefix, kPrefixLength) != 0) return 0;
    const char* digits = entry + kPrefixLength;
    unsigned long long pid = 0;
    for (size_t i = 0; i < kPidDigits; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        pid = pid * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    const char* rest = digits + kPidDigits;
    if (rest[0] != '-' || hash.compare(0, kHashDigits, rest + 1, kHashDigits) != 0) return 0;
    if (strcmp(rest + 1 + kHashDigits, kSuffix) != 0) return 0;
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes what a killed writer left for this target: the temporaries of the
// same name hash whose process no longer runs. A process of another user
// (EPERM) still runs, and this process's own names are dealt with when made.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::string hash = HashText(name);
    pid_t self = getpid();
    int saved = errno;
    while (struct dirent* entry = readdir(dir)) {
        pid_t writer = WriterOf(entry->d_name, hash);
        if (writer == 0 || writer == self) continue;
        if (kill(writer, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
    errno = saved;
}

// The rename makes the file the temporary's: it takes the target's owner and
// group where this process may set them (chown first, as it clears the
// set-id bits), then the target's permission bits.
bool KeepOwnerAndMode(int fd, const struct stat& target) {
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if ((now.st_uid != target.st_uid || now.st_gid != target.st_gid) &&
        fchown(fd, target.st_uid, target.st_gid) != 0 && now.st_gid != target.st_gid) {
        // Not permitted: the group alone may still be (a group of this user's).
        (void)fchown(fd, static_cast<uid_t>(-1), target.st_gid);
    }
    return fchmod(fd, target.st_mode & 07777) == 0;
}

void SetBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::string TemporaryName(const std::string& targetName, pid_t pid) {
    char text[kNameLength + 1];
    snprintf(text, sizeof text, "%s%010lu-%s%s", kPrefix, static_cast<unsigned long>(pid),
             HashText(targetName).c_str(), kSuffix);
    return text;
}

SafeWrite::~SafeWrite() {
    if (route_ != Route::kNone) Abort();
}

int SafeWrite::Begin(const char* target, const Options& options) {
    if (route_ != Route::kNone) {
        errno = EBUSY;
        return -1;
    }
    struct stat status;
    bool exists = stat(target, &status) == 0;
    if (!exists && errno != ENOENT) return -1;
    if (exists && !S_ISREG(status.st_mode)) {
        if (!options.direct || S_ISDIR(status.st_mode)) {
            errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        // A pipe or a terminal is written as it is; opening it may wait for
        // a reader, as a shell's redirection would.
        fd_ = open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return -1;
        route_ = Route::kDirect;
        return fd_;
    }

    std::string resolved;
    if (!ResolveLinks(target, &resolved)) return -1;
    if (exists) {
        // The text of a link may lead elsewhere than the kernel does (the
        // links in /proc): then there is no folder to write beside it in.
        struct stat same;
        if (stat(resolved.c_str(), &same) != 0 || same.st_dev != status.st_dev ||
            same.st_ino != status.st_ino) {
            errno = EXDEV;
            return -1;
        }
        // The rename needs only the folder's permission; a file its user may
        // not write must still refuse, as opening it for writing would.
        if (faccessat(AT_FDCWD, resolved.c_str(), W_OK, AT_EACCESS) != 0) return -1;
    }
    SplitPath(resolved, &folder_, &name_);
    if (name_.empty() || name_ == "." || name_ == "..") {
        errno = EISDIR;
        return -1;
    }
    struct stat folder;
    if (stat(folder_.c_str(), &folder) != 0) return -1;
    folderDevice_ = folder.st_dev;
    folderInode_ = folder.st_ino;

    RemoveStaleTemporaries(folder_, name_);
    temporary_ = TemporaryName(name_, getpid());
    {
        std::lock_guard<std::mutex> lock(InUseMutex());
        if (!InUse().insert(InUseKey{folderDevice_, folderInode_, temporary_}).second) {
            temporary_.clear();  // the other writer's, not this one's to release
            errno = EBUSY;       // another thread of this process writes the same target now
            return -1;
        }
    }
    std::string path = Join(folder_, temporary_);
    for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   0666);
        // No thread here writes it and no other process runs under this id,
        // so what stands at the name was left behind (or planted): removing
        // the name touches nothing it may link to.
        if (fd_ < 0 && (errno != EEXIST || unlink(path.c_str()) != 0)) break;
    }
    if (fd_ >= 0) {
        route_ = Route::kTemporary;
        if (exists && !KeepOwnerAndMode(fd_, status)) {
            Abort();
            return -1;
        }
        return fd_;
    }

    int error = errno;
    Release();
    if (!exists || options.length < 0) {
        errno = error;
        return -1;
    }
    // The folder refuses a new file; the file itself may still take the data.
    fd_ = open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat now;
    if (fd_ >= 0 && (fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) ||
                     now.st_ino != status.st_ino || now.st_dev != status.st_dev)) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        errno = error;
        return -1;
    }
    SetBlocking(fd_);
    // The new length first: a disk without room for it fails here, before
    // any byte of the file has changed.
    int failed = options.length > 0 ? posix_fallocate(fd_, 0, options.length) : 0;
    if (failed != 0) {
        // Emulated allocation may have grown the file with zeros past its end.
        struct stat grown;
        if (fstat(fd_, &grown) == 0 && grown.st_size > now.st_size) ftruncate(fd_, now.st_size);
        close(fd_);
        fd_ = -1;
        errno = failed;
        return -1;
    }
    route_ = Route::kInPlace;
    length_ = options.length;
    return fd_;
}

bool SafeWrite::Commit() {
    if (route_ == Route::kNone) {
        errno = EBADF;
        return false;
    }
    bool ok;
    if (route_ == Route::kInPlace) {
        ok = ftruncate(fd_, length_) == 0 && fsync(fd_) == 0;
    } else {
        // Pipes and terminals cannot be synced, and need not be.
        ok = fsync(fd_) == 0 ||
             (route_ == Route::kDirect && (errno == EINVAL || errno == EROFS || errno == ENOTSUP));
    }
    int error = ok ? 0 : errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (route_ == Route::kTemporary) {
        std::string temporary = Join(folder_, temporary_);
        if (ok && rename(temporary.c_str(), Join(folder_, name_).c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            unlink(temporary.c_str());
        } else {
            // Makes the rename itself durable; the file is complete either way.
            int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                fsync(folder);
                close(folder);
            }
        }
    }
    Release();
    if (!ok) errno = error;
    return ok;
}

void SafeWrite::Abort() {
    int saved = errno;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (route_ == Route::kTemporary) unlink(Join(folder_, temporary_).c_str());
    Release();
    errno = saved;
}

void SafeWrite::Release() {
    if (!temporary_.empty()) {
        std::lock_guard<std::mutex> lock(InUseMutex());
        InUse().erase(InUseKey{folderDevice_, folderInode_, temporary_});
    }
    route_ = Route::kNone;
    length_ = -1;
    temporary_.clear();
}

bool WriteFileSafely(const char* target, const void* data, size_t size, bool direct) {
    SafeWrite file;
    SafeWrite::Options options;
    options.length = static_cast<int64_t>(size);
    options.direct = direct;
    int fd = file.Begin(target, options);
    if (fd < 0) return false;
    if (!WriteAll(fd, data, size)) {
        int error = errno;
        file.Abort();
        errno = error;
        return false;
    }
    return file.Commit();
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int OpenStream(const char* path) {
    // A name removed between the two opens is tried again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) continue;  // gone again, or a link to nothing
            return -1;
        }
        struct stat status;
        if (fstat(fd, &status) != 0 || (S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0)) {
            int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = ENOENT;
    return -1;
}

int OpenRegularFile(const char* path, int flags) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer, nor a serial
    // line for its carrier; the file's type is checked before any read.
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return -1;
    }
    SetBlocking(fd);
    return fd;
}

}  // namespace files
