// BLooper: a thread with a message queue that delivers to its handlers.
#ifndef _LOOPER_H
#define _LOOPER_H

#include <Handler.h>

#pragma GCC visibility push(default)

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    // Starts the looper's thread.
    virtual thread_id Run();
    // Stops the thread after the messages already queued, then deletes
    // the looper (as on the platform, Quit does not return to a deleted
    // object's caller on its own thread).
    virtual void Quit();

    // Queues a copy of message for handler (null: the looper itself).
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message, BHandler* handler = nullptr);

    bool Lock();
    void Unlock();
    bool IsLocked() const;
    thread_id Thread() const;

    virtual void DispatchMessage(BMessage* message, BHandler* handler);

protected:
    struct Private;
    Private* fPrivate;
};

#pragma GCC visibility pop

#endif
