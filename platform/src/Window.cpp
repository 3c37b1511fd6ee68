#include <View.h>
#include <Window.h>

#include <StandIn.h>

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

void BWindow::AddChild(BView* child) {
    if (!standin::OnThread(this) && Thread() != B_ERROR) {
        standin::RunOn(this, [=] { AddChild(child); });
        return;
    }
    if (child == nullptr || child->Parent() != nullptr || child->Window() != nullptr) return;
    fViews->top.push_back(child);
    child->_Attach(this);
}

bool BWindow::RemoveChild(BView* child) {
    if (!standin::OnThread(this) && Thread() != B_ERROR) {
        bool removed = false;
        standin::RunOn(this, [&] { removed = RemoveChild(child); });
        return removed;
    }
    auto it = std::find(fViews->top.begin(), fViews->top.end(), child);
    if (child == nullptr || it == fViews->top.end()) return false;
    fViews->top.erase(it);
    child->_Detach();
    return true;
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
        view->_Detach();
        delete view;
    }
}
