#include "files/SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <tuple>
#include <vector>

#if defined(__HAIKU__)
#include <fs_attr.h>
#elif defined(__linux__)
#include <sys/xattr.h>
#endif

namespace files {

namespace {

constexpr char kPrefix[] = ".duoslot-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kPidDigits = 10;  // any pid_t, so every name has the same length
constexpr size_t kHashDigits = 8;
constexpr size_t kRandomDigits = 8;
constexpr size_t kNameLength =
    kPrefixLength + kPidDigits + 1 + kHashDigits + 1 + kRandomDigits + sizeof kSuffix - 1;
constexpr int kNameDraws = 16;  // names drawn before giving up on EEXIST
constexpr int kMaxLinkHops = 40;
constexpr size_t kCopyBuffer = 256 * 1024;
// A recovery copy keeps the target's extension and at most this much of the
// rest of its name, so that the copy's name fits wherever the target's does.
constexpr size_t kMaxCopyStem = 200;
constexpr size_t kMaxCopyExtension = 16;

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

uint64_t PathHash(const std::string& path) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string HashText(const std::string& name) {
    char text[kHashDigits + 1];
    snprintf(text, sizeof text, "%08x", static_cast<unsigned>(NameHash(name)));
    return text;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// What this process is writing now: the targets (one writer per target at a
// time) and the temporaries. Only the latter tells another thread's
// temporary from a leftover of a dead process that had the same id.
using FolderEntry = std::tuple<dev_t, ino_t, std::string>;

struct InUseNames {
    std::mutex mutex;
    std::set<FolderEntry> targets;
    std::set<FolderEntry> temporaries;
};

// Freed with the library (the module may be unloaded), so nothing is left
// for a leak checker; every writer has finished by then.
InUseNames& InUse() {
    static InUseNames names;
    return names;
}

// Follows symbolic links by their text, so that the folder of the file they
// name is known: the temporary must stand there for the rename to replace
// that file rather than the link. A name that does not exist (yet) is its own
// target. Not std::filesystem: its canonical forms resolve every folder on
// the way as well, and its read_symlink would look at each link twice.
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
        // A relative link is read from the link's folder.
        *target = (std::filesystem::path(*target).parent_path() / link).string();
    }
    errno = ELOOP;
    return false;
}

// A bare name's folder is ".".
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    std::filesystem::path whole(path);
    *folder = whole.has_parent_path() ? whole.parent_path().string() : ".";
    *name = whole.filename().string();
}

std::string Join(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

// The path with every link and "." or ".." taken out, or "" when there is
// none (a folder that is gone).
std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string text = real;
    free(real);
    return text;
}

// Makes folder and those above it that are missing, each with mode.
// Not std::filesystem::create_directories, which takes no mode: the
// recovery copies' folder is its user's alone from the moment it exists,
// not from a chmod after it.
bool MakeFolders(const std::string& folder, mode_t mode) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string part = folder.substr(0, end);
        struct stat status;
        if (mkdir(part.c_str(), mode) != 0 &&
            (errno != EEXIST || stat(part.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
            if (errno == EEXIST) errno = ENOTDIR;
            return false;
        }
        if (end == std::string::npos) return true;
    }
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
    const char* random = rest + 1 + kHashDigits;
    if (random[0] != '-' || !std::all_of(random + 1, random + 1 + kRandomDigits, IsHexDigit))
        return 0;
    if (strcmp(random + 1 + kRandomDigits, kSuffix) != 0) return 0;
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes what a killed writer left for this target: the temporaries of the
// same name hash whose process no longer runs. A process of another user
// (EPERM) still runs. A name of this process's own id that none of its
// writes uses was left by a dead process that had the same id, or planted.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name, dev_t device,
                            ino_t inode) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::string hash = HashText(name);
    pid_t self = getpid();
    int saved = errno;
    while (struct dirent* entry = readdir(dir)) {
        pid_t writer = WriterOf(entry->d_name, hash);
        if (writer == 0) continue;
        if (writer == self) {
            std::lock_guard<std::mutex> lock(InUse().mutex);
            if (InUse().temporaries.count(FolderEntry{device, inode, entry->d_name})) continue;
        } else if (kill(writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
    errno = saved;
}

// --- attributes -------------------------------------------------------------

struct Attribute {
    std::string name;
    uint32_t type;  // Haiku's attribute type; 0 elsewhere
    std::string value;

    bool operator==(const Attribute& other) const {
        return name == other.name && type == other.type && value == other.value;
    }
};

#if defined(__HAIKU__)

// The file attributes of the file open at fd (path is not needed here).
bool ReadAttributes(int fd, const std::string&, std::vector<Attribute>* list) {
    list->clear();
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    DIR* dir = fs_fopen_attr_dir(fd);
    if (dir == nullptr) return errno == ENOTSUP || errno == EOPNOTSUPP;  // none on this volume
    bool ok = true;
    while (struct dirent* entry = fs_read_attr_dir(dir)) {
        attr_info info;
        if (fs_stat_attr(fd, entry->d_name, &info) != 0 || info.size < 0) {
            ok = false;
            break;
        }
        Attribute attribute{entry->d_name, info.type, std::string(size_t(info.size), '\0')};
        ssize_t got = fs_read_attr(fd, entry->d_name, info.type, 0, &attribute.value[0],
                                   attribute.value.size());
        if (got != info.size) {
            if (got >= 0) errno = EIO;
            ok = false;
            break;
        }
        list->push_back(attribute);
    }
    int error = errno;
    fs_close_attr_dir(dir);
    errno = error;
    return ok;
}

bool WriteAttribute(int fd, const Attribute& attribute) {
    ssize_t written = fs_write_attr(fd, attribute.name.c_str(), attribute.type, 0,
                                    attribute.value.data(), attribute.value.size());
    if (written == ssize_t(attribute.value.size())) return true;
    if (written >= 0) errno = EIO;
    return false;
}

bool RemoveAttribute(int fd, const std::string& name) {
    return fs_remove_attr(fd, name.c_str()) == 0;
}

#elif defined(__linux__)

// One call of the list or get kind, sized first; again if the value grew
// in between.
template <typename Call>
bool ReadSized(Call call, std::string* into) {
    for (;;) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        into->assign(size_t(size), '\0');
        if (size == 0) return true;
        ssize_t got = call(&(*into)[0], into->size());
        if (got >= 0) {
            into->resize(size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// The extended attributes of the file open at fd, or, where fd is -1, at
// path (a file its user may write but not read).
bool ReadAttributes(int fd, const std::string& path, std::vector<Attribute>* list) {
    list->clear();
    std::string names;
    bool listed = ReadSized(
        [&](char* buffer, size_t size) {
            return fd >= 0 ? flistxattr(fd, buffer, size) : listxattr(path.c_str(), buffer, size);
        },
        &names);
    if (!listed) return errno == ENOTSUP;  // a file system without them: none
    for (size_t start = 0; start < names.size();) {
        size_t end = names.find('\0', start);
        if (end == std::string::npos) end = names.size();
        Attribute attribute{names.substr(start, end - start), 0, ""};
        start = end + 1;
        if (attribute.name.empty()) continue;
        bool read = ReadSized(
            [&](char* buffer, size_t size) {
                return fd >= 0 ? fgetxattr(fd, attribute.name.c_str(), buffer, size)
                               : getxattr(path.c_str(), attribute.name.c_str(), buffer, size);
            },
            &attribute.value);
        if (!read) {
            if (errno == ENODATA) continue;  // removed in between
            return false;
        }
        list->push_back(attribute);
    }
    return true;
}

bool WriteAttribute(int fd, const Attribute& attribute) {
    return fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(),
                     0) == 0;
}

bool RemoveAttribute(int fd, const std::string& name) {
    return fremovexattr(fd, name.c_str()) == 0;
}

#else

bool ReadAttributes(int, const std::string&, std::vector<Attribute>* list) {
    list->clear();
    return true;
}

bool WriteAttribute(int, const Attribute&) {
    errno = ENOTSUP;
    return false;
}

bool RemoveAttribute(int, const std::string&) {
    errno = ENOTSUP;
    return false;
}

#endif

// Gives the temporary at fd exactly the attributes of the target: those the
// file system gave it on its own (a folder's default ACL) go unless the
// target has them too.
bool CopyAttributes(int source, const std::string& sourcePath, int fd) {
    std::vector<Attribute> wanted, present;
    if (!ReadAttributes(source, sourcePath, &wanted) || !ReadAttributes(fd, "", &present))
        return false;
    for (const Attribute& attribute : present) {
        bool kept = std::any_of(wanted.begin(), wanted.end(),
                                [&](const Attribute& a) { return a.name == attribute.name; });
        if (!kept && !RemoveAttribute(fd, attribute.name)) return false;
    }
    for (const Attribute& attribute : wanted) {
        if (std::find(present.begin(), present.end(), attribute) != present.end()) continue;
        if (!WriteAttribute(fd, attribute)) return false;
    }
    return true;
}

// Gives the temporary what the rename would otherwise take from the file:
// its owner and group first (changing them clears the set-id bits and file
// capabilities), then its attributes, then its permission bits, set-id
// bits included. Done once the data is in, since writing clears set-id bits
// and capabilities too. False with errno set when any of it cannot be had.
bool KeepMetadata(int fd, const std::string& target, const struct stat& atBegin) {
    int source = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status = atBegin;
    struct stat now;
    bool ok = (source < 0 || fstat(source, &status) == 0) && fstat(fd, &now) == 0;
    if (ok && (now.st_uid != status.st_uid || now.st_gid != status.st_gid))
        ok = fchown(fd, status.st_uid, status.st_gid) == 0;
    ok = ok && CopyAttributes(source, target, fd) && fchmod(fd, status.st_mode & 07777) == 0;
    int error = errno;
    if (source >= 0) close(source);
    errno = error;
    return ok;
}

void SetBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The target for reading and writing, provided it is still the regular
// file that Begin found.
int OpenTarget(const std::string& path, const struct stat& expected) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != expected.st_ino ||
        now.st_dev != expected.st_dev) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    SetBlocking(fd);
    return fd;
}

// Gives the file at fd room for length bytes before any of its bytes
// changes, so that a full disk shows first. Where the file system cannot
// preallocate (Haiku's answer on every one), a recovery copy covers a write
// that fails; without one, only a file that already has the room is
// written.
bool MakeRoom(int fd, int64_t length, bool haveCopy) {
    struct stat before;
    if (fstat(fd, &before) != 0) return false;
    // A write at or past the process's file size limit fails even inside
    // the file's old length: found here, it fails before anything changes.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(length) > uint64_t(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
    int failed = length > 0 ? posix_fallocate(fd, 0, length) : 0;
    if (failed == 0) return true;
    if (failed == EOPNOTSUPP || failed == ENOTSUP || failed == ENOSYS || failed == EINVAL) {
        if (haveCopy) return true;
        if (length <= before.st_size && int64_t(before.st_blocks) * 512 >= before.st_size)
            return true;
        errno = ENOSPC;
        return false;
    }
    // Emulated allocation may have grown the file with zeros past its end.
    struct stat grown;
    if (fstat(fd, &grown) == 0 && grown.st_size > before.st_size) {
        int ignored = ftruncate(fd, before.st_size);
        (void)ignored;
    }
    errno = failed;
    return false;
}

bool WriteAllAt(int fd, const char* bytes, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// The first length bytes of from, written over the start of to.
bool CopyContents(int from, int to, int64_t length) {
    size_t size = static_cast<size_t>(std::min<int64_t>(length, kCopyBuffer));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size > 0 ? size : 1]);
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    int64_t offset = 0;
    while (offset < length) {
        size_t want = static_cast<size_t>(std::min<int64_t>(length - offset, size));
        ssize_t got = pread(from, buffer.get(), want, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = EIO;  // shorter than it was a moment ago
            return false;
        }
        if (!WriteAllAt(to, buffer.get(), size_t(got), offset)) return false;
        offset += got;
    }
    return true;
}

// errno of syncing the folder (which makes a rename in it durable), or 0.
int SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

}  // namespace

std::string TemporaryName(const std::string& targetName, pid_t pid, uint32_t random) {
    char text[kNameLength + 1];
    snprintf(text, sizeof text, "%s%010lu-%s-%08x%s", kPrefix, static_cast<unsigned long>(pid),
             HashText(targetName).c_str(), static_cast<unsigned>(random), kSuffix);
    return text;
}

std::string RecoveryCopyName(const std::string& realPath) {
    std::string stem = std::filesystem::path(realPath).filename().string();
    std::string extension;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0 && stem.size() - dot <= kMaxCopyExtension) {
        extension = stem.substr(dot);
        stem.resize(dot);
    }
    if (stem.size() > kMaxCopyStem) {
        // Cut before a whole character, never inside one.
        size_t cut = kMaxCopyStem;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(PathHash(realPath)));
    return stem + "-" + hash + extension;
}

std::string FindRecoveryCopy(const char* recoveryFolder, const char* path) {
    if (recoveryFolder == nullptr || recoveryFolder[0] == '\0') return "";
    std::string real = RealPath(path);
    if (real.empty()) {
        std::string folder, name;
        SplitPath(path, &folder, &name);
        folder = RealPath(folder);
        if (folder.empty() || name.empty()) return "";
        real = Join(folder, name);
    }
    std::string copy = Join(recoveryFolder, RecoveryCopyName(real));
    struct stat status;
    if (stat(copy.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return "";
    return copy;
}

SafeWrite::SafeWrite() = default;

SafeWrite::~SafeWrite() {
    if (route_ != Route::kNone) Abort();
}

int SafeWrite::Begin(const char* target, const Options& options) {
    if (route_ != Route::kNone) {
        errno = EBUSY;
        return -1;
    }
    report_ = Report();
    options_ = options;
    recoveryFolder_ = options.recoveryFolder != nullptr ? options.recoveryFolder : "";
    options_.recoveryFolder = nullptr;  // recoveryFolder_ holds the text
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
        route_ = report_.route = Route::kDirect;
        return fd_;
    }

    if (!ResolveLinks(target, &resolved_)) return -1;
    if (exists) {
        // The text of a link may lead elsewhere than the kernel does (the
        // links in /proc): then there is no folder to write beside it in.
        struct stat same;
        if (stat(resolved_.c_str(), &same) != 0 || same.st_dev != status.st_dev ||
            same.st_ino != status.st_ino) {
            errno = EXDEV;
            return -1;
        }
        // The rename needs only the folder's permission; a file its user may
        // not write must still refuse, as opening it for writing would.
        if (faccessat(AT_FDCWD, resolved_.c_str(), W_OK, AT_EACCESS) != 0) return -1;
    }
    exists_ = exists;
    status_ = {};
    if (exists) status_ = status;
    inPlaceAllowed_ = exists && options.length >= 0;
    SplitPath(resolved_, &folder_, &name_);
    if (name_.empty() || name_ == "." || name_ == "..") {
        errno = EISDIR;
        return -1;
    }
    struct stat folder;
    if (stat(folder_.c_str(), &folder) != 0) return -1;
    folderDevice_ = folder.st_dev;
    folderInode_ = folder.st_ino;
    {
        std::lock_guard<std::mutex> lock(InUse().mutex);
        if (!InUse().targets.insert(FolderEntry{folderDevice_, folderInode_, name_}).second) {
            errno = EBUSY;  // another thread of this process writes the same target now
            return -1;
        }
    }
    targetInUse_ = true;
    route_ = Route::kTemporary;  // what Release undoes from here on

    RemoveStaleTemporaries(folder_, name_, folderDevice_, folderInode_);
    errno = EEXIST;  // should every name drawn be taken
    for (int draw = 0; draw < kNameDraws && fd_ < 0; ++draw) {
        uint32_t random;
        if (getentropy(&random, sizeof random) != 0) break;
        std::string name = TemporaryName(name_, getpid(), random);
        {
            std::lock_guard<std::mutex> lock(InUse().mutex);
            if (!InUse().temporaries.insert(FolderEntry{folderDevice_, folderInode_, name}).second)
                continue;
        }
        temporary_ = name;
        fd_ = open(Join(folder_, name).c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        int error = errno;
        // What stands at the name may be anyone's: it is left alone, and
        // another name is drawn.
        ForgetTemporary();
        errno = error;
        if (error != EEXIST) break;
    }
    if (fd_ >= 0) {
        report_.route = Route::kTemporary;
        return fd_;
    }
    int error = errno;
    if (!inPlaceAllowed_) {
        Release();
        errno = error;
        return -1;
    }
    return BeginInPlace(error);
}

// The folder refuses a new file, or the temporary could not be finished:
// the target itself is written, from a recovery copy where there is room
// for one.
int SafeWrite::BeginInPlace(int error) {
    targetFd_ = OpenTarget(resolved_, status_);
    if (targetFd_ < 0) {
        Release();
        errno = error;
        return -1;
    }
    if (!recoveryFolder_.empty()) {
        std::string real = RealPath(folder_);
        if (!real.empty() && MakeFolders(recoveryFolder_, 0700)) {
            copyPath_ = Join(recoveryFolder_, RecoveryCopyName(Join(real, name_)));
            copy_.reset(new SafeWrite);
            int fd = copy_->Begin(copyPath_.c_str());
            if (fd >= 0) {
                fd_ = fd;
                route_ = report_.route = Route::kCopy;
                return fd_;
            }
            copy_.reset();
        }
    }
    return BeginWithoutCopy();
}

int SafeWrite::BeginWithoutCopy() {
    if (!MakeRoom(targetFd_, options_.length, false)) {
        int error = errno;
        Release();
        errno = error;
        return -1;
    }
    fd_ = targetFd_;
    targetFd_ = -1;
    route_ = report_.route = Route::kInPlace;
    report_.withoutCopy = true;
    return fd_;
}

int SafeWrite::Reroute(int error) {
    if (route_ == Route::kTemporary && inPlaceAllowed_) {
        DropTemporary();
        failed_ = false;
        return BeginInPlace(error);
    }
    if (route_ == Route::kCopy) {
        // No room for the copy either.
        if (copy_) copy_->Abort();
        copy_.reset();
        fd_ = -1;
        failed_ = false;
        return BeginWithoutCopy();
    }
    Abort();
    errno = error;
    return -1;
}

bool SafeWrite::Commit() {
    if (route_ == Route::kNone || failed_) {
        errno = EBADF;
        return false;
    }
    if (route_ == Route::kTemporary) return CommitTemporary();
    if (route_ == Route::kCopy) return CommitCopy();
    bool ok;
    if (route_ == Route::kInPlace) {
        ok = ftruncate(fd_, options_.length) == 0 && fsync(fd_) == 0;
    } else {
        // Pipes and terminals cannot be synced, and need not be.
        ok = fsync(fd_) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
    }
    int error = ok ? 0 : errno;
    if (close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    Release();
    if (!ok) errno = error;
    return ok;
}

bool SafeWrite::CommitTemporary() {
    bool ok = (!exists_ || KeepMetadata(fd_, resolved_, status_)) && fsync(fd_) == 0 &&
              rename(Join(folder_, temporary_).c_str(), Join(folder_, name_).c_str()) == 0;
    int error = errno;
    if (!ok) {
        // The target is as it was; Reroute may still write it in place.
        DropTemporary();
        if (inPlaceAllowed_) {
            failed_ = true;
        } else {
            Release();
        }
        errno = error;
        return false;
    }
    // The data was synced before the rename: a failed close loses nothing.
    close(fd_);
    fd_ = -1;
    ForgetTemporary();  // the name is the target's now
    report_.folderSyncError = SyncFolder(folder_);
    Release();
    return true;
}

bool SafeWrite::CommitCopy() {
    fd_ = -1;  // the copy's own descriptor, which its commit closes
    if (!copy_->Commit()) {
        int error = errno;
        copy_.reset();
        failed_ = true;  // Reroute: the target without a copy
        errno = error;
        return false;
    }
    copy_.reset();
    // Complete from here on, and the only whole copy of the new contents
    // until the target holds them too.
    report_.recoveryCopy = copyPath_;
    bool ok = false;
    int source = OpenRegularFile(copyPath_.c_str(), O_RDONLY);
    struct stat copied;
    if (source >= 0 && fstat(source, &copied) == 0) {
        ok = MakeRoom(targetFd_, copied.st_size, true) &&
             CopyContents(source, targetFd_, copied.st_size) &&
             ftruncate(targetFd_, copied.st_size) == 0 && fsync(targetFd_) == 0;
    }
    int error = errno;
    if (source >= 0) close(source);
    if (close(targetFd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    targetFd_ = -1;
    if (ok) {
        if (unlink(copyPath_.c_str()) == 0) SyncFolder(recoveryFolder_);
        report_.recoveryCopy.clear();
    }
    Release();
    if (!ok) errno = error;
    return ok;
}

void SafeWrite::Abort() {
    int saved = errno;
    if (route_ == Route::kCopy) {
        if (copy_) copy_->Abort();
        fd_ = -1;  // it was the copy's
    } else if (route_ == Route::kTemporary) {
        DropTemporary();
    } else if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = -1;
    Release();
    errno = saved;
}

void SafeWrite::DropTemporary() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(Join(folder_, temporary_).c_str());
    ForgetTemporary();
}

void SafeWrite::ForgetTemporary() {
    if (temporary_.empty()) return;
    std::lock_guard<std::mutex> lock(InUse().mutex);
    InUse().temporaries.erase(FolderEntry{folderDevice_, folderInode_, temporary_});
    temporary_.clear();
}

void SafeWrite::Release() {
    ForgetTemporary();
    if (targetInUse_) {
        std::lock_guard<std::mutex> lock(InUse().mutex);
        InUse().targets.erase(FolderEntry{folderDevice_, folderInode_, name_});
    }
    if (targetFd_ >= 0) close(targetFd_);
    targetFd_ = -1;
    copy_.reset();
    targetInUse_ = false;
    failed_ = false;
    route_ = Route::kNone;
}

bool WriteWhole(const char* target, const SafeWrite::Options& options,
                const std::function<bool(int fd)>& produce, SafeWrite::Report* report) {
    SafeWrite file;
    int fd = file.Begin(target, options);
    bool ok = false;
    while (fd >= 0) {
        if (produce(fd) && file.Commit()) {
            ok = true;
            break;
        }
        fd = file.Reroute(errno);
    }
    int error = errno;
    if (report != nullptr) *report = file.GetReport();
    errno = error;
    return ok;
}

bool WriteFileSafely(const char* target, const void* data, size_t size, bool direct) {
    SafeWrite::Options options;
    options.length = static_cast<int64_t>(size);
    options.direct = direct;
    return WriteWhole(target, options, [&](int fd) { return WriteAll(fd, data, size); });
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
