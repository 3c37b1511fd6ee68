// Turns at the host's mutex between the emulation, which holds it for a
// batch at a time and takes it again at once, and a thread that needs it
// now and then: the window's, for a cartridge change from the view.
//
// A glibc mutex is not fair: the emulation would take it again before a
// woken waiter runs. Rather than stay away at intervals whether or not
// anyone waits, the emulation looks at a flag between batches: a thread
// about to wait for the mutex raises it first (Wanted), and the emulation
// keeps off the mutex until that thread has had its turn.
#ifndef DUOSLOT_HOST_MACHINE_MUTEXTURNS_H
#define DUOSLOT_HOST_MACHINE_MUTEXTURNS_H

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace machine {

class MutexTurns {
public:
    // Held around a stretch of work that takes the host's mutex on another
    // thread than the emulation's: a user's action handed to the window
    // thread, from the call until it has been handled.
    class Wanted {
    public:
        explicit Wanted(MutexTurns* turns) : turns_(turns) { turns_->waiting_.fetch_add(1); }
        ~Wanted() {
            {
                std::lock_guard<std::mutex> lock(turns_->lock_);
                turns_->waiting_.fetch_sub(1);
            }
            turns_->done_.notify_all();
        }
        Wanted(const Wanted&) = delete;
        Wanted& operator=(const Wanted&) = delete;

    private:
        MutexTurns* turns_;
    };

    // For the emulation, between two batches, not holding the host's
    // mutex: returns at once when no one has asked for it, otherwise once
    // everyone who asked has had it.
    void LetWaitersIn() {
        if (waiting_.load() == 0) return;
        std::unique_lock<std::mutex> lock(lock_);
        done_.wait(lock, [this] { return waiting_.load() == 0; });
    }

private:
    std::atomic<int> waiting_{0};
    std::mutex lock_;
    std::condition_variable done_;
};

}  // namespace machine

#endif
