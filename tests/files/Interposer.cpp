/*
 * Each wrapper below describes its call as an Event and passes it to Decide, which logs it and
 * applies the rules; the wrapper then returns the chosen errno or calls the definition that Real
 * looked up. One State, behind one lock, holds the log, the rules, the queued entropy and the
 * paths of open descriptors. Start empties the first three, so AddRule and SetEntropy take effect
 * only when called after it, and Stop ends the run and hands over the log. The paths are kept up
 * by open and close outside a run too, so a descriptor opened before Start still has its name in
 * the log.
 */
#include "tests/files/Interposer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace interposer {

namespace {

struct ActiveRule {
    Rule rule;
    int seen = 0;  // matching calls so far
};

// One lock for everything here: the calls may come from any thread.
struct State {
    // Recursive because a rule's match runs with the lock held: one that itself makes an
    // interposed call comes back into Decide on the same thread.
    std::recursive_mutex mutex;
    bool active = false;
    std::vector<Event> log;
    std::vector<ActiveRule> rules;
    std::map<int, std::string> paths;  // descriptor -> what open named
    // Held in reverse, the next value to give at the back.
    std::vector<uint32_t> entropy;
};

// Built on first use, so a call made by another file's static constructor finds it ready.
State& TheState() {
    static State* state = new State;  // never freed: calls may come during exit
    return *state;
}

template <typename Function>
Function Real(const char* name) {
    // RTLD_NEXT searches the objects after the one holding this code; a search from the start
    // would find the wrapper again, and it would call itself without end.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        fprintf(stderr, "interposer: no %s after this program\n", name);
        abort();
    }
    return reinterpret_cast<Function>(symbol);
}

// What the rules say about one call about to be made; fills *limit for
// writes. Logs it. Returns the errno to fail it with, or 0 to make it.
int Decide(Event* event, size_t* limit = nullptr) {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!state.active) return 0;
    // The path is filled in before the rules run, so that a matcher such as On can pick a write or
    // fsync by file name.
    if (event->path.empty() && event->fd >= 0) {
        auto known = state.paths.find(event->fd);
        if (known != state.paths.end()) event->path = known->second;
    }
    int error = 0;
    for (ActiveRule& active : state.rules) {
        if (!active.rule.match(*event)) continue;
        // Every rule counts the call, even when an earlier rule already fails it. With one rule of
        // skip 0, times 1, EINTR and another of skip 1, times 1, limit 1000, the first write
        // fails, the second is cut to 1000 bytes and the third goes through whole.
        int seen = active.seen++;
        if (seen < active.rule.skip) continue;
        if (active.rule.times >= 0 && seen >= active.rule.skip + active.rule.times) continue;
        if (active.rule.kill) {
            // SIGKILL cannot be caught and skips the exit handlers, so buffered stdio output would
            // be lost without this flush.
            fflush(nullptr);
            raise(SIGKILL);
        }
        // Where several rules act on one call, the last limit holds but the first error.
        if (active.rule.limit != 0 && limit != nullptr) *limit = active.rule.limit;
        if (active.rule.error != 0 && error == 0) error = active.rule.error;
    }
    // Set before the real call is made, so it holds only an errno that a rule chose.
    event->result = error;
    state.log.push_back(*event);
    return error;
}

// The descriptor is not known when Decide logs the open, so it is added afterwards to the newest
// entry. A failed open records no path.
void Opened(int fd, const std::string& path) {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (fd >= 0) state.paths[fd] = path;
    if (state.active && !state.log.empty() && state.log.back().call == Call::kOpen)
        state.log.back().fd = fd;
}

// Descriptor numbers are reused: a path left behind would be given to whatever gets the number
// next without passing through open.
void Closed(int fd) {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.paths.erase(fd);
}

Event Make(Call call, int fd = -1, const char* path = nullptr) {
    Event event;
    event.call = call;
    event.fd = fd;
    if (path != nullptr) event.path = path;
    return event;
}

}  // namespace

const char* Name(Call call) {
    switch (call) {
        case Call::kOpen:
            return "open";
        case Call::kWrite:
            return "write";
        case Call::kPwrite:
            return "pwrite";
        case Call::kFsync:
            return "fsync";
        case Call::kFchown:
            return "fchown";
        case Call::kFchmod:
            return "fchmod";
        case Call::kFsetxattr:
            return "fsetxattr";
        case Call::kFtruncate:
            return "ftruncate";
        case Call::kFallocate:
            return "posix_fallocate";
        case Call::kRename:
            return "rename";
        case Call::kUnlink:
            return "unlink";
        case Call::kMkdir:
            return "mkdir";
        case Call::kClose:
            return "close";
        case Call::kGetentropy:
            return "getentropy";
    }
    return "?";
}

void Start() {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.log.clear();
    state.rules.clear();
    state.entropy.clear();
    state.active = true;
}

void AddRule(const Rule& rule) {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.rules.push_back(ActiveRule{rule, 0});
}

// The swap leaves the stored log empty, so a second Stop without a Start returns nothing.
std::vector<Event> Stop() {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.active = false;
    state.rules.clear();
    state.entropy.clear();
    std::vector<Event> log;
    log.swap(state.log);
    return log;
}

std::vector<Event> Seen() {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    return state.log;
}

void SetEntropy(const std::vector<uint32_t>& values) {
    State& state = TheState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // Reversed so that pop_back gives the values in the caller's order: after {1, 2} the back is
    // 1, then 2.
    state.entropy.assign(values.rbegin(), values.rend());
}

std::function<bool(const Event&)> Is(Call call) {
    return [call](const Event& event) { return event.call == call; };
}

// Looks only at path, so a rename is matched by its source; a rule about the destination needs a
// matcher that reads to. An empty part matches every call of the kind.
std::function<bool(const Event&)> On(Call call, const std::string& part) {
    return [call, part](const Event& event) {
        return event.call == call && event.path.find(part) != std::string::npos;
    };
}

}  // namespace interposer

using interposer::Call;
using interposer::Decide;
using interposer::Make;

// The definitions that stand in front of the C library's.

extern "C" int open(const char* path, int flags, ...) {
    static auto real = interposer::Real<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    interposer::Event event = Make(Call::kOpen, -1, path);
    event.flags = flags;
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    int fd = real(path, flags, mode);
    // Opened locks and may allocate, which can change errno; the caller must see the one the real
    // open left.
    int saved = errno;
    interposer::Opened(fd, path);
    errno = saved;
    return fd;
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static auto real = interposer::Real<ssize_t (*)(int, const void*, size_t)>("write");
    interposer::Event event = Make(Call::kWrite, fd);
    event.size = size;
    size_t limit = 0;
    if (int error = Decide(&event, &limit)) {
        errno = error;
        return -1;
    }
    // The cut is a real short write: 5000 bytes under a limit of 1000 write 1000 and return 1000,
    // leaving the rest to the caller. A limit of 0, or one not below size, changes nothing.
    return real(fd, data, limit != 0 && limit < size ? limit : size);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static auto real = interposer::Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    interposer::Event event = Make(Call::kPwrite, fd);
    event.size = size;
    size_t limit = 0;
    if (int error = Decide(&event, &limit)) {
        errno = error;
        return -1;
    }
    return real(fd, data, limit != 0 && limit < size ? limit : size, offset);
}

extern "C" int fsync(int fd) {
    static auto real = interposer::Real<int (*)(int)>("fsync");
    interposer::Event event = Make(Call::kFsync, fd);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(fd);
}

// noexcept here and on others below follows the C library header's declarations, since C++ wants
// redeclarations to agree.
extern "C" int fchown(int fd, uid_t owner, gid_t group) noexcept {
    static auto real = interposer::Real<int (*)(int, uid_t, gid_t)>("fchown");
    interposer::Event event = Make(Call::kFchown, fd);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(fd, owner, group);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    static auto real = interposer::Real<int (*)(int, mode_t)>("fchmod");
    interposer::Event event = Make(Call::kFchmod, fd);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size,
                         int flags) noexcept {
    static auto real =
        interposer::Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    interposer::Event event = Make(Call::kFsetxattr, fd);
    // The attribute's name goes into to, as path is taken by the file that the descriptor stands
    // for.
    event.to = name;
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(fd, name, value, size, flags);
}

extern "C" int ftruncate(int fd, off_t length) noexcept {
    static auto real = interposer::Real<int (*)(int, off_t)>("ftruncate");
    interposer::Event event = Make(Call::kFtruncate, fd);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(fd, length);
}

// Its result is the errno, as the C library's is.
extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    static auto real = interposer::Real<int (*)(int, off_t, off_t)>("posix_fallocate");
    interposer::Event event = Make(Call::kFallocate, fd);
    if (int error = Decide(&event)) return error;
    return real(fd, offset, length);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto real = interposer::Real<int (*)(const char*, const char*)>("rename");
    interposer::Event event = Make(Call::kRename, -1, from);
    event.to = to;
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(from, to);
}

extern "C" int unlink(const char* path) noexcept {
    static auto real = interposer::Real<int (*)(const char*)>("unlink");
    interposer::Event event = Make(Call::kUnlink, -1, path);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(path);
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    static auto real = interposer::Real<int (*)(const char*, mode_t)>("mkdir");
    interposer::Event event = Make(Call::kMkdir, -1, path);
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    return real(path, mode);
}

extern "C" int close(int fd) {
    static auto real = interposer::Real<int (*)(int)>("close");
    interposer::Event event = Make(Call::kClose, fd);
    int error = Decide(&event);
    // After Decide, which still needs the path for the log, and before the real close: once that
    // frees the number, another thread's open may get it, and a later erase would remove the new
    // file's path.
    interposer::Closed(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return real(fd);
}

extern "C" int getentropy(void* buffer, size_t length) {
    static auto real = interposer::Real<int (*)(void*, size_t)>("getentropy");
    interposer::Event event = Make(Call::kGetentropy);
    event.size = length;
    if (int error = Decide(&event)) {
        errno = error;
        return -1;
    }
    {
        interposer::State& state = interposer::TheState();
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        // A request of another length takes nothing from the queue, and neither does a call that a
        // rule has failed above.
        if (length == sizeof(uint32_t) && !state.entropy.empty()) {
            uint32_t value = state.entropy.back();
            state.entropy.pop_back();
            memcpy(buffer, &value, sizeof value);
            return 0;
        }
    }
    return real(buffer, length);
}
