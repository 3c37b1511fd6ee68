// Turns at the host's mutex: a thread that asks for it gets it before the
// emulation, which takes it again at once after every batch, runs more than
// the batch it was in and one that had started as it asked.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>

#include "host/machine/MutexTurns.h"

namespace machine {
namespace {

TEST(MutexTurns, AThreadThatAsksGetsTheMutexWithinABatch) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    MutexTurns turns;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> batches{0};
    std::thread emulation([&] {
        while (!stop.load()) {
            pthread_mutex_lock(&mutex);
            batches.fetch_add(1);
            pthread_mutex_unlock(&mutex);
            turns.LetWaitersIn();
        }
    });
    for (int change = 0; change < 200; ++change) {
        while (batches.load() < uint64_t(change + 1) * 10) std::this_thread::yield();
        uint64_t asked, got;
        {
            MutexTurns::Wanted turn(&turns);
            asked = batches.load();
            pthread_mutex_lock(&mutex);
            got = batches.load();
            pthread_mutex_unlock(&mutex);
        }
        ASSERT_LE(got - asked, 2u) << "change " << change;
    }
    stop.store(true);
    emulation.join();
}

}  // namespace
}  // namespace machine
