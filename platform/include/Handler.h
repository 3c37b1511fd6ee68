// BHandler: something that messages can be delivered to.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <SupportDefs.h>

class BLooper;
class BMessage;

#pragma GCC visibility push(default)

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();

    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const;
    void SetLooper(BLooper* looper);  // called by the looper that adopts it
    const char* Name() const;

private:
    const char* fName;
    BLooper* fLooper;
};

#pragma GCC visibility pop

#endif
