// Writing files without losing what was there, and opening files without
// ever blocking on what stands at a name.
//
// A file written whole goes first to a new temporary file beside its target,
// ".duoslot-<pid>-<8 hex digits>.tmp" (the writer's process id, zero-padded to
// ten digits, and a hash of the target's file name): created exclusively,
// never through anything already standing at that name. It is synced, given
// the target's permission bits and, where the process may, its owner and
// group, renamed over the target, and the folder is synced. Symbolic links to
// the target are followed, so the file they name is replaced, not the link.
// A hard link to the target parts from it: the other name keeps the old data.
// A target its user may not write is refused, as opening it would be.
//
// When the folder refuses a new file but the target itself may be written,
// and the caller has said how long the new contents are, the write goes into
// the target itself: it is first given its new length (so that a full disk
// shows before any byte changes), then written, cut to that length and
// synced. That route is not atomic: a crash during it can leave a mix of old
// and new data.
//
// Every write first removes the temporaries of the same target name that
// processes no longer running left behind, and nothing else.
//
// Standard C++ and POSIX only; nothing of the project.
#ifndef DUOSLOT_FILES_SAFE_WRITE_H
#define DUOSLOT_FILES_SAFE_WRITE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

// One file written whole: Begin gives the descriptor to write through,
// Commit puts the data in place, Abort drops it. The descriptor belongs to
// this object (hand it to a library with "don't close", e.g. libsndfile's
// sf_open_fd with close_desc false) and is blocking and at offset 0.
class SafeWrite {
public:
    enum class Route {
        kNone,       // nothing begun, or finished
        kTemporary,  // a new file beside the target, renamed over it
        kInPlace,    // the target itself (its folder refused a new file)
        kDirect,     // a target that is no regular file (a pipe, a terminal)
    };

    struct Options {
        // The whole length the caller is going to write, when it is known:
        // only then can the write fall back to the target itself. Negative:
        // not known.
        int64_t length = -1;
        // A target that exists and is no regular file is opened and written
        // as it is (true) or refused (false: errno EINVAL).
        bool direct = false;
    };

    SafeWrite() = default;
    ~SafeWrite();  // a write begun and neither committed nor aborted is aborted
    SafeWrite(const SafeWrite&) = delete;
    SafeWrite& operator=(const SafeWrite&) = delete;

    // Starts writing target. The result is the descriptor, or -1 with errno
    // set; a second Begin before Commit or Abort fails with EBUSY.
    int Begin(const char* target, const Options& options);
    int Begin(const char* target) { return Begin(target, Options()); }

    // Syncs the data and puts it in place; the descriptor is closed either
    // way. False with errno set when a step failed: on the temporary route
    // the target is then as it was before Begin.
    bool Commit();

    // Closes the descriptor and removes the temporary: the target is as it
    // was. In place, bytes already written stay written.
    void Abort();

    int Fd() const { return fd_; }
    Route GetRoute() const { return route_; }

private:
    void Release();

    int fd_ = -1;
    Route route_ = Route::kNone;
    int64_t length_ = -1;
    std::string folder_;     // the target's folder ("." for a bare name)
    std::string name_;       // the target's own file name in it
    std::string temporary_;  // the temporary's file name in folder_
    dev_t folderDevice_ = 0;
    ino_t folderInode_ = 0;
};

// Writes size bytes of data as the whole new contents of target, through
// SafeWrite (with the in-place fallback). False with errno set on failure.
bool WriteFileSafely(const char* target, const void* data, size_t size, bool direct = false);

// Writes all size bytes to fd, going on after a signal interrupts it and
// after a short write. False with errno set when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

// Opens path to write a stream (a log, console text) into it as it goes: a
// new file is created exclusively; an existing regular file is emptied; a
// path that names no regular file (a pipe, /dev/stdout) is written as it is.
// Links at path are followed, as for any named output. -1 with errno set.
int OpenStream(const char* path);

// Opens path for reading (flags O_RDONLY or O_RDWR) without blocking on the
// open, and refuses what is no regular file once links are followed: errno
// EISDIR for a folder, EINVAL for anything else (a FIFO, a device, a socket).
// The descriptor is blocking and close-on-exec; -1 with errno set.
int OpenRegularFile(const char* path, int flags);

// The name of the temporary that process pid uses to write a target whose
// file name (without its folder) is targetName.
std::string TemporaryName(const std::string& targetName, pid_t pid);

}  // namespace files

#endif
