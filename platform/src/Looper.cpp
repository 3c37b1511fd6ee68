/*
 * Runs a message loop on a thread of its own, fed by a queue of messages, tasks and a quit mark.
 * PostMessage and RunAndWait append entries, ThreadMain takes them from the front and handles them
 * under the looper's lock, and Quit or Stop appends the mark that ends the loop. Of the two
 * mutexes, queueMutex guards the queue and its flags, while lockMutex guards the owner and count
 * of the recursive looper lock.
 */
#include <Looper.h>

#include "LooperPrivate.h"

namespace {

std::atomic<thread_id> sNextThreadNumber{1};

void ThreadMain(BLooper* looper) {
    LooperInternals::Private* p = LooperInternals::Of(looper);
    for (;;) {
        LooperInternals::Private::Entry entry;
        {
            // The entry is moved out and the queue's mutex released before it is handled, so that
            // a handler can itself post to this looper.
            std::unique_lock<std::mutex> lock(p->queueMutex);
            p->queueCond.wait(lock, [p] { return !p->queue.empty(); });
            entry = std::move(p->queue.front());
            p->queue.pop_front();
        }
        if (entry.quit) break;
        looper->Lock();
        if (entry.isTask) {
            entry.task();
            // Lets the waiter in RunAndWait go while the looper's lock is still held; if that
            // thread had given up the lock, it gets it back only after the Unlock below.
            entry.done.set_value();
        } else {
            looper->DispatchMessage(entry.message,
                                    entry.handler != nullptr ? entry.handler : looper);
            delete entry.message;
        }
        looper->Unlock();
    }

    if (p->atExit) {
        looper->Lock();
        p->atExit();
        looper->Unlock();
    }

    bool deleteLooper;
    {
        std::lock_guard<std::mutex> lock(p->queueMutex);
        // Cleared under the mutex that RunAndWait holds for its test, so no task can slip in after
        // the loop has ended and be waited for in vain.
        p->running = false;
        // Everything after the quit mark is dropped; waiters are let go.
        for (auto& entry : p->queue) {
            if (entry.isTask) entry.done.set_value();
            delete entry.message;
        }
        p->queue.clear();
        deleteLooper = p->deleteOnExit;
    }
    if (deleteLooper) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program.
        // Once detached, the thread is no longer joinable, so the Stop in the destructor returns
        // at once.
        p->thread.detach();
        delete looper;
    }
}

bool Enqueue(LooperInternals::Private* p, LooperInternals::Private::Entry entry) {
    std::lock_guard<std::mutex> lock(p->queueMutex);
    // Only the quit mark closes the queue: entries posted before Run() are accepted and wait for
    // the thread to start.
    if (p->quitQueued) return false;
    p->queue.push_back(std::move(entry));
    p->queueCond.notify_one();
    return true;
}

bool IsOwnThread(const LooperInternals::Private* p) {
    return p->threadId.load() == std::this_thread::get_id();
}

}  // namespace

void LooperInternals::Forget(BLooper* looper, BHandler* handler) {
    BLooper::Private* p = looper->fPrivate;
    std::lock_guard<std::mutex> lock(p->queueMutex);
    for (auto it = p->queue.begin(); it != p->queue.end();) {
        // Tasks and the quit mark stay, because a thread may be waiting for the task and the loop
        // needs the mark to end.
        if (!it->isTask && !it->quit && it->handler == handler) {
            delete it->message;
            it = p->queue.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Gives up the caller's hold of the looper's lock; how many times it held it.
int32 ReleaseHeldLock(LooperInternals::Private* p) {
    std::lock_guard<std::mutex> lock(p->lockMutex);
    // Zero tells TakeLockAgain that there is nothing to restore. A lock taken three times is given
    // up in one step, and the 3 returned here becomes the count again later.
    if (p->lockCount == 0 || p->owner != std::this_thread::get_id()) return 0;
    int32 held = p->lockCount;
    p->lockCount = 0;
    p->owner = std::thread::id();
    p->lockCond.notify_all();
    return held;
}

void TakeLockAgain(LooperInternals::Private* p, int32 held) {
    if (held == 0) return;
    std::unique_lock<std::mutex> lock(p->lockMutex);
    p->lockCond.wait(lock, [p] { return p->lockCount == 0; });
    p->owner = std::this_thread::get_id();
    p->lockCount = held;
}

}  // namespace

bool LooperInternals::RunAndWait(BLooper* looper, std::function<void()> fn) {
    BLooper::Private* p = looper->fPrivate;
    int32 held = ReleaseHeldLock(p);
    BLooper::Private::Entry entry;
    entry.isTask = true;
    entry.task = std::move(fn);
    // The future is taken now because the promise moves into the queue with the entry.
    std::future<void> done = entry.done.get_future();
    bool queued;
    {
        std::lock_guard<std::mutex> lock(p->queueMutex);
        // Unlike Enqueue, this refuses a looper that is not running, since the caller would wait
        // for a task that no thread takes up.
        queued = p->running && !p->quitQueued;
        if (queued) {
            p->queue.push_back(std::move(entry));
            p->queueCond.notify_one();
        }
    }
    // The lock is taken again only outside the queue's mutex: the looper's
    // thread may hold the lock and want the queue (a detach forgets its
    // handler's messages), so waiting for one while holding the other could
    // leave both threads waiting for ever.
    if (queued) done.wait();
    TakeLockAgain(p, held);
    return queued;
}

void LooperInternals::Stop(BLooper* looper) {
    BLooper::Private* p = looper->fPrivate;
    if (!p->thread.joinable() || IsOwnThread(p)) return;
    {
        std::lock_guard<std::mutex> lock(p->queueMutex);
        // A mark may already be queued by an earlier Quit or Stop; in that case only the join is
        // left to do.
        if (!p->quitQueued) {
            BLooper::Private::Entry entry;
            entry.quit = true;
            p->queue.push_back(std::move(entry));
            p->quitQueued = true;
            p->queueCond.notify_one();
        }
    }
    // The thread cannot finish its queue while we hold the lock.
    {
        std::lock_guard<std::mutex> lock(p->lockMutex);
        if (p->lockCount > 0 && p->owner == std::this_thread::get_id()) {
            // The caller's hold is dropped at every depth and is not taken again after the join.
            p->lockCount = 0;
            p->owner = std::thread::id();
            p->lockCond.notify_all();
        }
    }
    p->thread.join();
}

BLooper::BLooper(const char* name) : BHandler(name), fPrivate(new Private) {
    // The looper counts as a handler of its own, so it passes the test in PostMessage when it is
    // given as the handler.
    SetLooper(this);
}

BLooper::~BLooper() {
    LooperInternals::Stop(this);
    {
        std::lock_guard<std::mutex> lock(fPrivate->queueMutex);
        // A looper that was never run can still hold posted messages, which are freed here.
        for (auto& entry : fPrivate->queue) {
            if (entry.isTask) entry.done.set_value();
            delete entry.message;
        }
        fPrivate->queue.clear();
    }
    SetLooper(nullptr);
    delete fPrivate;
    fPrivate = nullptr;
}

thread_id BLooper::Run() {
    // The new thread needs this mutex before it can take its first entry, so running, number and
    // threadId are all set before anything is handled. IsOwnThread relies on that.
    std::lock_guard<std::mutex> lock(fPrivate->queueMutex);
    if (fPrivate->running || fPrivate->thread.joinable()) return fPrivate->number.load();
    fPrivate->running = true;
    fPrivate->number = sNextThreadNumber++;
    fPrivate->thread = std::thread(ThreadMain, this);
    fPrivate->threadId = fPrivate->thread.get_id();
    return fPrivate->number.load();
}

void BLooper::Quit() {
    Private* p = fPrivate;
    // On its own thread the looper can be neither joined nor deleted yet, as the caller is still
    // running inside it. The mark and deleteOnExit leave the deletion to ThreadMain, after the
    // entries queued before the mark.
    if (IsOwnThread(p)) {
        std::lock_guard<std::mutex> lock(p->queueMutex);
        if (!p->quitQueued) {
            Private::Entry entry;
            entry.quit = true;
            p->queue.push_back(std::move(entry));
            p->quitQueued = true;
            p->deleteOnExit = true;
            p->queueCond.notify_one();
        }
        return;
    }
    LooperInternals::Stop(this);
    delete this;
}

status_t BLooper::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message, nullptr);
}

status_t BLooper::PostMessage(BMessage* message) {
    return PostMessage(message, nullptr);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo) {
    BMessage message(command);
    return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*) {
    if (message == nullptr) return B_BAD_VALUE;
    if (handler != nullptr && handler->Looper() != this) return B_MISMATCHED_VALUES;
    Private::Entry entry;
    // The queue gets its own copy, so the caller may free the message at once; the overloads that
    // take a command pass one from their stack.
    entry.message = new BMessage(*message);
    entry.handler = handler;
    // Kept apart because entry is moved away in the call below, and the copy must still be freed
    // if the queue refuses it.
    BMessage* copy = entry.message;
    if (!Enqueue(fPrivate, std::move(entry))) {
        delete copy;
        return B_ERROR;
    }
    return B_OK;
}

bool BLooper::Lock() {
    std::unique_lock<std::mutex> lock(fPrivate->lockMutex);
    std::thread::id self = std::this_thread::get_id();
    // The owner only raises the count; waiting for zero here would block the thread on itself.
    if (fPrivate->lockCount > 0 && fPrivate->owner == self) {
        ++fPrivate->lockCount;
        return true;
    }
    fPrivate->lockCond.wait(lock, [this] { return fPrivate->lockCount == 0; });
    fPrivate->owner = self;
    fPrivate->lockCount = 1;
    return true;
}

void BLooper::Unlock() {
    std::lock_guard<std::mutex> lock(fPrivate->lockMutex);
    // A call from a thread that does not hold the lock is ignored. For the owner, two calls of
    // Lock need two of Unlock before others are woken.
    if (fPrivate->lockCount == 0 || fPrivate->owner != std::this_thread::get_id()) return;
    if (--fPrivate->lockCount == 0) {
        fPrivate->owner = std::thread::id();
        fPrivate->lockCond.notify_all();
    }
}

bool BLooper::IsLocked() const {
    std::lock_guard<std::mutex> lock(fPrivate->lockMutex);
    return fPrivate->lockCount > 0 && fPrivate->owner == std::this_thread::get_id();
}

thread_id BLooper::Thread() const {
    return fPrivate->number.load();
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    handler->MessageReceived(message);
}
