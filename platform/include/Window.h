// BWindow: a looper that owns a view tree. Stand-in: no drawing; its thread
// attaches views (calling AttachedToWindow there) and delivers messages.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <Looper.h>

class BView;

#pragma GCC visibility push(default)

class BWindow : public BLooper {
public:
    explicit BWindow(const char* title);
    ~BWindow() override;

    // Adds view to the window's top level; its tree is attached on the
    // window's thread (at once when called from it, else the call waits).
    void AddChild(BView* child);
    bool RemoveChild(BView* child);
    const char* Title() const;

private:
    struct Views;
    Views* fViews;
};

#pragma GCC visibility pop

#endif
