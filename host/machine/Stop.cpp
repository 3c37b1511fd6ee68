#include "host/machine/Stop.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace machine {

namespace {

std::atomic<int> sStopSignal{0};
std::atomic<bool> sArmed{false};
std::atomic<bool> sBreakMode{false};
std::atomic<bool> sBreak{false};
std::atomic<bool> sAtPrompt{false};
std::atomic<int> sWakeRead{-1};
std::atomic<int> sWakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void Wake() {
    int fd = sWakeWrite.load();
    if (fd < 0) return;
    int saved = errno;
    // Non-blocking: a pipe already full has woken its reader.
    ssize_t ignored = write(fd, "", 1);
    (void)ignored;
    errno = saved;
}

extern "C" void OnStopSignal(int signal) {
    // Before the run nothing is changed that a stop would have to keep, and
    // a start that waits (an output that is a FIFO with no reader) must
    // still yield to one signal.
    if (!sArmed.load()) _exit(128 + signal);
    if (signal == SIGINT && sBreakMode.load()) {
        bool asked = sBreak.exchange(true);
        Wake();
        // A program that never comes back to the debugger still yields to
        // a second Ctrl-C; at the prompt the terminal is the line editor's
        // and the user means only to stop.
        if (!asked || sAtPrompt.load()) return;
        _exit(128 + signal);
    }
    int none = 0;
    if (sStopSignal.compare_exchange_strong(none, signal)) {
        Wake();
        return;
    }
    if (signal == SIGHUP) return;
    // Asked twice: the user will not wait for the save. A cartridge being
    // saved is written to a temporary file and renamed, so the file stays
    // the old image or the new one (outside the in-place route, taken only
    // where its folder refuses a new file).
    _exit(128 + signal);
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

namespace {

void MaskStopSignals(int how) {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(how, &signals, nullptr);
}

}  // namespace

void HoldStopSignals() {
    MaskStopSignals(SIG_BLOCK);
}

void ReleaseStopSignals() {
    MaskStopSignals(SIG_UNBLOCK);
}

void ArmStopSignals() {
    sArmed.store(true);
    ReleaseStopSignals();
}

int StopSignal() {
    return sStopSignal.load(std::memory_order_relaxed);
}

void BreakOnInterrupt() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        sWakeRead.store(ends[0]);
        sWakeWrite.store(ends[1]);
    }
    sBreakMode.store(true);
}

bool TakeBreak() {
    return sBreak.exchange(false);
}

void AtPrompt(bool waiting) {
    sAtPrompt.store(waiting);
}

int WakeDescriptor() {
    return sWakeRead.load();
}

void DrainWake() {
    char buffer[64];
    int fd = sWakeRead.load();
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace machine
