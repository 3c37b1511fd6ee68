// BLooper: a thread with a message queue that delivers to its handlers.
//
// Stand-in: Run() starts a real thread. Every message and every task of
// standin::RunOn() is handled on it, in the order queued, with the looper
// locked. Lock() is the looper's recursive lock, held per thread.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <Handler.h>

#pragma GCC visibility push(default)

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    // Starts the looper's thread; messages queued before are then handled.
    virtual thread_id Run();
    // Stops the thread after the messages already queued, then deletes the
    // looper. From another thread (locked or not: the lock is given up) it
    // returns once the thread has ended and the looper is gone. On the
    // looper's own thread it returns at once; the thread deletes the looper
    // when the queue is done. A looper that never ran is deleted at once.
    virtual void Quit();

    // Queue a copy of message (or one of code command) for handler. Null, as
    // the forms without a handler, means the looper's preferred handler on
    // the platform; the stand-in's loopers have none but themselves. A
    // handler of another looper's: B_MISMATCHED_VALUES. Stand-in: there are
    // no replies, so replyTo is not used.
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message);
    status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

    bool Lock();
    void Unlock();
    // True when the calling thread holds the lock.
    bool IsLocked() const;
    // The looper thread's number, or B_ERROR before Run().
    thread_id Thread() const;

    virtual void DispatchMessage(BMessage* message, BHandler* handler);

protected:
    struct Private;
    Private* fPrivate;

private:
    friend struct LooperInternals;
};

#pragma GCC visibility pop

#endif
