// Finding a view by its class in a tree of views: how a host reaches the
// module's chooser and eject button inside its preferences view, as a user
// reaches them on the screen.
#ifndef DUOSLOT_HOST_VIEWS_H
#define DUOSLOT_HOST_VIEWS_H

#include <View.h>

// The first view of class T in view's tree, view itself first, depth first;
// null when there is none.
template <class T>
T* FindView(BView* view) {
    if (view == nullptr) return nullptr;
    if (auto* found = dynamic_cast<T*>(view)) return found;
    for (int32 i = 0; i < view->CountChildren(); ++i)
        if (T* found = FindView<T>(view->ChildAt(i))) return found;
    return nullptr;
}

#endif
