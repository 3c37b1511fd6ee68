// BButton: a push button that invokes its message when clicked.
#ifndef _BUTTON_H
#define _BUTTON_H

#include <Control.h>

#pragma GCC visibility push(default)

class BButton : public BControl {
public:
    BButton(const char* name, const char* label, BMessage* message,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE | B_FULL_UPDATE_ON_RESIZE);
    ~BButton() override;

    // What a user's click does: sends the button's message to its target.
    // The click happens on the window's thread; called from another thread
    // it returns once the target has handled the message.
    void Click();
};

#pragma GCC visibility pop

#endif
