#include <Box.h>
#include <GroupView.h>
#include <Layout.h>
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "LooperPrivate.h"

namespace {

// Changes to a tree in a window are made with the window locked, on the
// caller's thread; a caller may hold the lock already (it is recursive).
class WindowLock {
public:
    explicit WindowLock(BWindow* window) : fWindow(window) {
        if (fWindow != nullptr) fWindow->Lock();
    }
    ~WindowLock() {
        if (fWindow != nullptr) fWindow->Unlock();
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    BWindow* fWindow;
};

// What the platform's debugger() call does to a program that breaks a rule
// of the kit: it stops there.
[[noreturn]] void Stop(const char* why) {
    std::fprintf(stderr, "stand-in kits: %s\n", why);
    std::abort();
}

}  // namespace

BView::BView(const char* name, uint32 flags, BLayout* layout)
    : BHandler(name),
      fFlags(flags),
      fAttached(false),
      fParent(nullptr),
      fWindow(nullptr),
      fLayout(nullptr) {
    if (layout != nullptr) SetLayout(layout);
}

BView::~BView() {
    // As on the platform, which stops the program in its debugger here.
    if (fWindow.load() != nullptr)
        Stop("Trying to delete a view that belongs to a window. Call RemoveSelf first.");
    if (fParent != nullptr) fParent->RemoveChild(this);
    while (!fChildren.empty()) {
        BView* child = fChildren.front();
        RemoveChild(child);
        delete child;
    }
    delete fLayout;
}

void BView::AttachedToWindow() {}

void BView::DetachedFromWindow() {}

void BView::MessageReceived(BMessage* message) {
    BHandler::MessageReceived(message);
}

void BView::AddChild(BView* child, BView* before) {
    _AddChild(child, before, true);
}

void BView::_AddChild(BView* child, BView* before, bool toLayout) {
    if (child == nullptr || child == this || child->fParent != nullptr ||
        child->fWindow.load() != nullptr)
        return;
    BWindow* window = fWindow.load();
    WindowLock lock(window);
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    if (before == nullptr) at = fChildren.end();
    fChildren.insert(at, child);
    child->fParent = this;
    if (toLayout && fLayout != nullptr && !fLayout->_Contains(child)) fLayout->_Append(child);
    if (window != nullptr) {
        child->_SetOwner(window);
        child->_Attach();
    }
}

// As on the platform, the caller holds the window's lock (BWindow::RemoveChild
// takes it itself).
bool BView::RemoveChild(BView* child) {
    BWindow* window = fWindow.load();
    if (window != nullptr && !window->IsLocked()) Stop("Looper must be locked.");
    if (child == nullptr || child->fParent != this) return false;
    if (child->fWindow.load() != nullptr) child->_Detach();
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    child->fParent = nullptr;
    if (fLayout != nullptr) fLayout->_Remove(child);
    return true;
}

int32 BView::CountChildren() const {
    return static_cast<int32>(fChildren.size());
}

BView* BView::ChildAt(int32 index) const {
    if (index < 0 || index >= CountChildren()) return nullptr;
    return fChildren[index];
}

BView* BView::Parent() const {
    return fParent;
}

BWindow* BView::Window() const {
    return fWindow.load();
}

uint32 BView::Flags() const {
    return fFlags;
}

void BView::SetLayout(BLayout* layout) {
    if (layout == fLayout) return;
    delete fLayout;
    fLayout = layout;
    if (layout == nullptr) return;
    layout->SetOwner(this);
    // Views that the layout already holds become children, as they would
    // on the platform.
    for (int32 i = 0; i < layout->CountItems(); i++) {
        BView* view = layout->ItemAt(i)->View();
        if (view->Parent() != this) _AddChild(view, nullptr, false);
    }
}

BLayout* BView::GetLayout() const {
    return fLayout;
}

// The whole tree belongs to the window before any AttachedToWindow runs,
// so a parent's hook can already target its children.
void BView::_SetOwner(BWindow* window) {
    fWindow = window;
    SetLooper(window);
    for (BView* child : fChildren) child->_SetOwner(window);
}

// Parent first, then the children in order, as the platform does.
void BView::_Attach() {
    AttachedToWindow();
    fAttached = true;
    // AttachedToWindow may add children; those are attached already.
    for (size_t i = 0; i < fChildren.size(); i++) {
        if (!fChildren[i]->fAttached) fChildren[i]->_Attach();
    }
}

void BView::_Detach() {
    DetachedFromWindow();
    fAttached = false;
    for (size_t i = 0; i < fChildren.size(); i++) {
        if (fChildren[i]->fWindow.load() != nullptr) fChildren[i]->_Detach();
    }
    if (BLooper* looper = Looper()) LooperInternals::Forget(looper, this);
    SetLooper(nullptr);
    fWindow = nullptr;
}

BBox::BBox(const char* name, uint32 flags, border_style border, BView* child)
    : BView(name, flags), fHasLabel(false), fBorder(border) {
    if (child != nullptr) AddChild(child);
}

BBox::~BBox() = default;

void BBox::SetLabel(const char* string) {
    fHasLabel = string != nullptr;
    fLabel = string != nullptr ? string : "";
}

const char* BBox::Label() const {
    return fHasLabel ? fLabel.c_str() : nullptr;
}

border_style BBox::Border() const {
    return fBorder;
}

void BBox::AttachedToWindow() {
    BView::AttachedToWindow();
}

void BBox::MessageReceived(BMessage* message) {
    BView::MessageReceived(message);
}

BGroupView::BGroupView(orientation orientation, float spacing)
    : BView(nullptr, 0, new BGroupLayout(orientation, spacing)) {}

BGroupView::~BGroupView() = default;

BGroupLayout* BGroupView::GroupLayout() const {
    return static_cast<BGroupLayout*>(GetLayout());
}
