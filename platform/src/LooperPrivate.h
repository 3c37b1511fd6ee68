// The inside of a stand-in looper, shared by the kit sources.
#ifndef DUOSLOT_PLATFORM_LOOPER_PRIVATE_H
#define DUOSLOT_PLATFORM_LOOPER_PRIVATE_H

#include <Looper.h>
#include <Message.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

struct BLooper::Private {
    struct Entry {
        BMessage* message = nullptr;  // owned; null for a task or the quit mark
        BHandler* handler = nullptr;  // null: the looper itself
        std::function<void()> task;
        std::promise<void> done;  // set when the task ran or was dropped
        bool isTask = false;
        bool quit = false;
    };

    std::mutex queueMutex;
    std::condition_variable queueCond;
    std::deque<Entry> queue;
    bool running = false;       // between Run() and the end of the thread
    bool quitQueued = false;    // nothing is queued after the quit mark
    bool deleteOnExit = false;  // Quit() came from the looper's own thread

    std::thread thread;
    std::atomic<std::thread::id> threadId{std::thread::id()};
    std::atomic<thread_id> number{B_ERROR};

    // The looper's lock: recursive, owned by one thread at a time.
    std::mutex lockMutex;
    std::condition_variable lockCond;
    std::thread::id owner;
    int32 lockCount = 0;

    // Run on the thread, locked, after the last message (BWindow tears its
    // views down there).
    std::function<void()> atExit;
};

// Kit-internal access to a looper's inside.
struct LooperInternals {
    using Private = BLooper::Private;

    static BLooper::Private* Of(const BLooper* looper) { return looper->fPrivate; }

    // Drops the messages queued for handler (it leaves the looper).
    static void Forget(BLooper* looper, BHandler* handler);
    // Runs fn on the looper's thread and waits until it has run or has been
    // dropped, giving up the looper's lock meanwhile when the caller holds
    // it. False, with nothing run, when the looper is not running or quits
    // before it. The lock is given up before fn is queued: fn may quit the
    // looper, which then deletes itself on its own thread, so nothing of it
    // is touched after fn is queued unless the caller holds its lock.
    static bool RunAndWait(BLooper* looper, std::function<void()> fn);
    // Ends the thread after the queue and joins it (not on its own thread).
    static void Stop(BLooper* looper);
};

#endif
