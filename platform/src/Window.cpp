/*
 * Keeps a window's top-level views in order. Adding or removing one changes the list under the
 * window's lock, then runs the attach or detach walk over its tree. Teardown, shared by the
 * looper's atExit hook and the destructor, detaches and deletes whatever is left.
 */
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LooperPrivate.h"

struct BWindow::Views {
    std::string title;
    std::vector<BView*> top;
};

BWindow::BWindow(const char* title) : BLooper(title), fViews(new Views) {
    fViews->title = title != nullptr ? title : "";
    LooperInternals::Of(this)->atExit = [this] { _TearDown(); };
}

BWindow::~BWindow() {
    LooperInternals::Stop(this);
    _TearDown();
    delete fViews;
}

void BWindow::AddChild(BView* child, BView* before) {
    if (child == nullptr || child->Parent() != nullptr || child->Window() != nullptr) return;
    Lock();
    // A before that is not in the list gives end(), so child goes last.
    auto at = std::find(fViews->top.begin(), fViews->top.end(), before);
    if (before == nullptr) at = fViews->top.end();
    fViews->top.insert(at, child);
    child->_SetOwner(this);
    child->_Attach();
    Unlock();
}

bool BWindow::RemoveChild(BView* child) {
    Lock();
    auto it = std::find(fViews->top.begin(), fViews->top.end(), child);
    bool found = child != nullptr && it != fViews->top.end();
    if (found) {
        fViews->top.erase(it);
        // Detached but not deleted: the view is the caller's again.
        child->_Detach();
    }
    Unlock();
    return found;
}

int32 BWindow::CountChildren() const {
    return static_cast<int32>(fViews->top.size());
}

BView* BWindow::ChildAt(int32 index) const {
    if (index < 0 || index >= CountChildren()) return nullptr;
    return fViews->top[index];
}

const char* BWindow::Title() const {
    return fViews->title.c_str();
}

// As a closing window does: every top-level view is detached and deleted.
void BWindow::_TearDown() {
    while (!fViews->top.empty()) {
        BView* view = fViews->top.front();
        fViews->top.erase(fViews->top.begin());
        // BView's destructor aborts while the view still has a window, so the detach must come
        // first.
        view->_Detach();
        delete view;
    }
}
