// The system calls that a save makes, seen by the test program before the
// C library: a program that links this library defines open, write, pwrite,
// fsync, fchown, fchmod, fsetxattr, ftruncate, posix_fallocate, rename,
// unlink, mkdir, close and getentropy itself, so that every call of them
// (its own, the libraries', and those of a module it loads) comes here
// first and goes on to the C library's unless a rule says otherwise. While
// Start is in force each call is logged, in order; rules fail chosen calls
// with an errno, cut writes short, or kill the process before a call, as a
// file system, a full disk or a crash would.
#ifndef DUOSLOT_TESTS_FILES_INTERPOSER_H
#define DUOSLOT_TESTS_FILES_INTERPOSER_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace interposer {

enum class Call {
    kOpen,
    kWrite,
    kPwrite,
    kFsync,
    kFchown,
    kFchmod,
    kFsetxattr,
    kFtruncate,
    kFallocate,
    kRename,
    kUnlink,
    kMkdir,
    kClose,
    kGetentropy,
};

const char* Name(Call call);

struct Event {
    Call call;
    // What the call names: the path (open, unlink, mkdir, rename's source),
    // or for a call on a descriptor the path that open gave it ("" for a
    // descriptor opened elsewhere).
    std::string path;
    std::string to;   // rename's destination
    int fd = -1;      // the descriptor, or what open returned
    int flags = 0;    // open's flags
    size_t size = 0;  // the bytes a write was asked to write
    int result = 0;   // 0, or the errno the call failed with
};

struct Rule {
    std::function<bool(const Event&)> match;
    int skip = 0;    // matching calls let through before the rule acts
    int times = -1;  // matching calls it then acts on; -1: all
    int error = 0;   // the call fails with this errno without being made
    // A write or pwrite writes at most this many bytes (0: all).
    size_t limit = 0;
    bool kill = false;  // SIGKILL before the call, as a crash would
};

// Clears the log and the rules and starts logging.
void Start();
void AddRule(const Rule& rule);
// Stops logging and acting; the calls seen since Start.
std::vector<Event> Stop();
// The calls logged so far, logging going on.
std::vector<Event> Seen();

// getentropy gives these values in turn (one per call of 4 bytes), then
// the C library's again.
void SetEntropy(const std::vector<uint32_t>& values);

// Matchers for rules.
std::function<bool(const Event&)> Is(Call call);
// A call of that kind whose path contains part.
std::function<bool(const Event&)> On(Call call, const std::string& part);

}  // namespace interposer

#endif
