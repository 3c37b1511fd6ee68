// BView: a node of a window's view tree.
#ifndef _VIEW_H
#define _VIEW_H

#include <Handler.h>
#include <InterfaceDefs.h>

class BLayout;
class BWindow;

#pragma GCC visibility push(default)

class BView : public BHandler {
public:
    BView(const char* name, uint32 flags, BLayout* layout = nullptr);
    ~BView() override;

    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    void MessageReceived(BMessage* message) override;

    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* Parent() const;
    BWindow* Window() const;

    uint32 Flags() const;
    virtual void SetLayout(BLayout* layout);
    BLayout* GetLayout() const;

private:
    friend class BWindow;
    void _Attach(BWindow* window);
    void _Detach();

    uint32 fFlags;
    BView* fParent;
    BWindow* fWindow;
    BLayout* fLayout;
    BView** fChildren;
    int32 fChildCount;
    int32 fChildCapacity;
};

#pragma GCC visibility pop

#endif
