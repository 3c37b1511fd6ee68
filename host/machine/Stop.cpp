#include "host/machine/Stop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace machine {

namespace {

std::atomic<int> sStopSignal{0};
std::atomic<bool> sArmed{false};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

extern "C" void OnStopSignal(int signal) {
    // Before the run nothing is changed that a stop would have to keep, and
    // a start that waits (an output that is a FIFO with no reader) must
    // still yield to one signal.
    if (!sArmed.load()) _exit(128 + signal);
    int none = 0;
    if (sStopSignal.compare_exchange_strong(none, signal)) return;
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
