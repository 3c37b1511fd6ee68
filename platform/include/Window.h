// BWindow: a looper that owns a view tree. Stand-in: no drawing; its thread
// delivers messages, and tears the views down when the window quits.
//
// A test makes one with new BWindow("title") and Run(), and ends it with
// Lock() then Quit() (or Quit() alone) from its own thread: the messages
// already queued are handled, then the window's thread detaches and deletes
// every view in the window and ends, and Quit returns with the window
// deleted. Deleting a window with delete from another thread does the same.
#ifndef _WINDOW_H
#define _WINDOW_H

#include <Looper.h>

class BView;

#pragma GCC visibility push(default)

class BWindow : public BLooper {
public:
    explicit BWindow(const char* title);
    ~BWindow() override;

    // Adds child to the window's top level (before the top-level view
    // before, or last), locking the window for the call: its tree is
    // attached on the calling thread, as BView::AddChild says. The window
    // owns the view from then on. RemoveChild likewise detaches on the
    // calling thread.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    const char* Title() const;

private:
    void _TearDown();

    struct Views;
    Views* fViews;
};

#pragma GCC visibility pop

#endif
