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

    // As the platform's messenger does, the target is fixed here: the
    // handler's looper is looked up now (when looper is given too, it must
    // be that one). A handler in no looper yet, such as a view not in a
    // window, makes no target (B_MISMATCHED_VALUES), and so does neither
    // handler nor looper (B_BAD_VALUE). A looper alone targets the looper's
    // preferred handler on the platform; here that is the looper itself.
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    // The target handler (null for none or for a looper alone) and, through
    // looper, the looper it was fixed to (null for none).
    BHandler* Target(BLooper** looper = nullptr) const;
    bool IsTargetLocal() const;

    // Posts a copy of message (when null, of the invoker's own) to the
    // target's looper. Without a target the message is dropped, as a send
    // through an invalid messenger is: B_BAD_PORT_ID. A handler that has
    // left that looper by the time the message comes up does not get it.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    BMessage* fMessage;
    BHandler* fHandler;  // null: the looper's own handling
    BLooper* fLooper;    // null: no target
};

#pragma GCC visibility pop

#endif
