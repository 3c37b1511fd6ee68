// BInvoker: holds a message and a target and sends one to the other.
#ifndef _INVOKER_H
#define _INVOKER_H

#include <SupportDefs.h>

class BHandler;
class BLooper;
class BMessage;

#pragma GCC visibility push(default)

class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    virtual ~BInvoker();

    // Takes ownership of message.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const;
    uint32 Command() const;

    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    BHandler* Target(BLooper** looper = nullptr) const;
    bool IsTargetLocal() const;

    // Sends message (or, when null, a copy of the invoker's own) to the
    // target: queued to the target's looper when it has one, else handed
    // to the target directly.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    BMessage* fMessage;
    BHandler* fHandler;
    BLooper* fLooper;
};

#pragma GCC visibility pop

#endif
