// Writing files without losing what was there, and opening files without
// ever blocking on what stands at a name.
//
// A file written whole goes first to a new temporary file beside its target,
// ".duoslot-<pid>-<hash>-<random>.tmp" (the writer's process id, zero-padded
// to ten digits, a hash of the target's file name, and 8 hex digits drawn
// afresh for every write, so that no one can foresee the name): created
// exclusively, never through anything already standing at that name. Once
// the data is in, it is given the target's owner and group, its extended
// attributes (POSIX ACLs among them; on Haiku its file attributes) and its
// permission bits, set-id bits included; it is synced, renamed over the
// target, and the folder is synced. Symbolic links to the target are
// followed, so the file they name is replaced, not the link. A hard link to
// the target parts from it: the other name keeps the old data. A target its
// user may not write is refused, as opening it would be.
//
// Where the temporary route cannot finish (no temporary can be made, it
// cannot be filled or synced, it cannot be given the target's owner, group
// or attributes, or it cannot be renamed: a bind-mounted file gives EBUSY)
// but the target itself may be written, and the caller has said how long
// the new contents are, the write goes into the target itself. That route
// is not atomic, so, when the caller names a recovery folder (the user's
// own), the whole new contents go there first: a recovery copy named after
// the target (one target, one copy), written and synced through its own
// temporary, so that the copy is never incomplete. Then the target is given
// room for its new length where the file system can, written from the copy,
// cut to length and synced, and the copy is removed. A failure or a crash
// from then on can leave the target a mix of old and new data; the copy
// stays, complete, and the report names it. With no room for a copy (or no
// recovery folder), the target is written in place only where it needs no
// more room than it already has.
//
// Every write first removes the temporaries of the same target name that
// processes no longer running left behind, and nothing else.
//
// Standard C++ and POSIX only (with Haiku's file attribute calls on Haiku);
// nothing of the project.
#ifndef DUOSLOT_FILES_SAFE_WRITE_H
#define DUOSLOT_FILES_SAFE_WRITE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace files {

// One file written whole: Begin gives the descriptor to write through,
// Commit puts the data in place, Abort drops it. The descriptor belongs to
// this object (hand it to a library with "don't close", e.g. libsndfile's
// sf_open_fd with close_desc false) and is blocking and at offset 0.
//
// When a write through the descriptor or Commit fails, Reroute(errno) moves
// on to the next route where there is one (from the temporary to the target
// itself, from a recovery copy to the target without one) and gives a new
// descriptor; the caller writes everything again. WriteWhole does that loop.
class SafeWrite {
public:
    enum class Route {
        kNone,       // nothing begun
        kTemporary,  // a new file beside the target, renamed over it
        kCopy,       // a recovery copy first, then the target itself from it
        kInPlace,    // the target itself, without a copy (no room for one)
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
        // The folder for recovery copies, made (mode 0700) when first
        // needed; null: no copy is ever made.
        const char* recoveryFolder = nullptr;
    };

    // What the last write did beyond its result, for the caller's messages.
    struct Report {
        Route route = Route::kNone;  // the last route taken
        // A complete copy of the new contents that stays in the recovery
        // folder because writing the target from it failed (the target may
        // be old, new or a mix of both); "" when none stays.
        std::string recoveryCopy;
        // The target was written in place with no recovery copy.
        bool withoutCopy = false;
        // errno of the folder's sync after the rename, 0 when it worked: the
        // data is safe in the file; its new name may not be durable yet.
        int folderSyncError = 0;
    };

    SafeWrite();
    ~SafeWrite();  // a write begun and neither committed nor aborted is aborted
    SafeWrite(const SafeWrite&) = delete;
    SafeWrite& operator=(const SafeWrite&) = delete;

    // Starts writing target. The result is the descriptor, or -1 with errno
    // set; a second Begin before Commit or Abort fails with EBUSY.
    int Begin(const char* target, const Options& options);
    int Begin(const char* target) { return Begin(target, Options()); }

    // After a failed write through the descriptor (error is its errno) or a
    // failed Commit: the descriptor of the next route, to write everything
    // again from offset 0, or -1 with errno error when there is none (the
    // write is then aborted).
    int Reroute(int error);

    // Syncs the data and puts it in place; the descriptor is closed either
    // way. False with errno set when a step failed: on the temporary route
    // the target is then as it was before Begin.
    bool Commit();

    // Closes the descriptor and removes the temporary: the target is as it
    // was. In place, bytes already written stay written.
    void Abort();

    int Fd() const { return fd_; }
    Route GetRoute() const { return route_; }
    const Report& GetReport() const { return report_; }

private:
    int BeginInPlace(int error);
    int BeginWithoutCopy();
    bool CommitTemporary();
    bool CommitCopy();
    void DropTemporary();    // closes and removes it
    void ForgetTemporary();  // leaves the name to whoever has it now
    void Release();

    int fd_ = -1;
    Route route_ = Route::kNone;
    bool failed_ = false;  // Commit failed; only Reroute or Abort may follow
    Options options_;
    std::string recoveryFolder_;  // options_.recoveryFolder's text
    bool inPlaceAllowed_ = false;
    bool exists_ = false;
    struct stat status_ = {};   // the target's, at Begin
    std::string resolved_;      // the target, its links followed
    std::string folder_;        // the target's folder ("." for a bare name)
    std::string name_;          // the target's own file name in it
    std::string temporary_;     // the temporary's file name in folder_
    bool targetInUse_ = false;  // this object holds the target's entry
    dev_t folderDevice_ = 0;
    ino_t folderInode_ = 0;
    int targetFd_ = -1;                // the target, read and write, on the copy route
    std::unique_ptr<SafeWrite> copy_;  // the recovery copy's own write
    std::string copyPath_;
    Report report_;
};

// Writes a whole file through SafeWrite: produce writes all the contents to
// the descriptor it is given (from offset 0) and returns false with errno
// set when a write fails; it is called again for each new route. False with
// errno set when no route worked. report (may be null) receives what the
// write did.
bool WriteWhole(const char* target, const SafeWrite::Options& options,
                const std::function<bool(int fd)>& produce, SafeWrite::Report* report = nullptr);

// Writes size bytes of data as the whole new contents of target, through
// SafeWrite (with the in-place fallback, without a recovery copy). False
// with errno set on failure.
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
// file name (without its folder) is targetName, with the random part given.
std::string TemporaryName(const std::string& targetName, pid_t pid, uint32_t random);

// The file name that the recovery copy of the file at realPath (a path with
// no link in it) takes in the recovery folder: the file's own name with a
// hash of its whole path before the extension, "cart-<16 hex digits>.xpr".
std::string RecoveryCopyName(const std::string& realPath);

// The recovery copy that stands in recoveryFolder for the file at path, or
// "" when there is none.
std::string FindRecoveryCopy(const char* recoveryFolder, const char* path);

}  // namespace files

#endif
