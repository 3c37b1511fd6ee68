// BHandler: something that messages can be delivered to.
#ifndef _HANDLER_H
#define _HANDLER_H

#include <SupportDefs.h>

#include <atomic>
#include <string>

class BLooper;
class BMessage;

#pragma GCC visibility push(default)

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();

    // A message nobody handled: dropped. The stand-in notes it, see
    // standin::UnhandledMessages().
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const;
    void SetLooper(BLooper* looper);  // called by the looper that adopts it
    const char* Name() const;

private:
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    std::string fName;
    bool fHasName;
    // Set on the window's thread when a view is attached, read by whoever
    // sends to the handler.
    std::atomic<BLooper*> fLooper;
};

#pragma GCC visibility pop

#endif
