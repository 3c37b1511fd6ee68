// BView: a node of a window's view tree.
#ifndef _VIEW_H
#define _VIEW_H

#include <Handler.h>
#include <InterfaceDefs.h>

#include <atomic>
#include <vector>

class BLayout;
class BWindow;

#pragma GCC visibility push(default)

class BView : public BHandler {
public:
    BView(const char* name, uint32 flags, BLayout* layout = nullptr);
    // Deletes the children and the layout. A view still in a tree is first
    // taken out of it.
    ~BView() override;

    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    void MessageReceived(BMessage* message) override;

    // Appends child, or inserts it before the child before. A view that has
    // a layout also adds child to it. In a window, as on the platform, the
    // child's tree is attached on the calling thread, with the window locked
    // for the call (the caller may hold the lock already): first every view
    // of the tree gets the window as its looper, then AttachedToWindow runs
    // parents first. RemoveChild detaches (DetachedFromWindow, parents
    // first) and drops the messages still queued for the tree; in a window
    // the caller must hold the window's lock, as on the platform, which
    // stops a program that doesn't (BWindow::RemoveChild takes it itself).
    // Deleting a view that is still in a window stops the program too.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* Parent() const;
    BWindow* Window() const;

    uint32 Flags() const;
    // Takes ownership of layout (the one before is deleted).
    virtual void SetLayout(BLayout* layout);
    BLayout* GetLayout() const;

private:
    friend class BWindow;
    friend class BLayout;
    void _AddChild(BView* child, BView* before, bool toLayout);
    void _SetOwner(BWindow* window);
    void _Attach();
    void _Detach();

    uint32 fFlags;
    bool fAttached;  // AttachedToWindow has run; changed with the window locked
    BView* fParent;
    std::atomic<BWindow*> fWindow;
    BLayout* fLayout;
    std::vector<BView*> fChildren;
};

#pragma GCC visibility pop

#endif
