/*
 * Keeps an ordered list of layout items, each wrapping one view, and makes an added view a child
 * of the layout's owner view. A layout owns its items and deletes them, but not the views they
 * point to. The two-dimensional and group layouts add stored settings only: no positions are
 * computed here.
 */
#include <GroupLayout.h>
#include <Layout.h>
#include <View.h>

#include <algorithm>
#include <memory>

BLayoutItem::BLayoutItem(BView* view) : fView(view) {}

BLayoutItem::~BLayoutItem() = default;

BView* BLayoutItem::View() {
    return fView;
}

BLayout::BLayout() : fOwner(nullptr) {}

BLayout::~BLayout() {
    for (BLayoutItem* item : fItems) delete item;
}

// Where the platform's new(nothrow) gives null, the stand-in's allocations
// throw: either way a view that is not added is left as it was, outside
// the layout and the owner's children.
BLayoutItem* BLayout::AddView(BView* view) {
    if (view == nullptr || _Contains(view)) return nullptr;
    // The item is recorded before the owner is asked to take the view, so a failure here leaves
    // the owner untouched.
    _Append(view);
    BLayoutItem* item = fItems.back();
    if (fOwner != nullptr && view->Parent() != fOwner) {
        try {
            fOwner->_AddChild(view, nullptr, false);
        } catch (...) {
            // Takes back the item just appended, so that the layout does not list a view its owner
            // failed to take.
            _Remove(view);
            throw;
        }
    }
    return item;
}

int32 BLayout::CountItems() const {
    return static_cast<int32>(fItems.size());
}

BLayoutItem* BLayout::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems()) return nullptr;
    return fItems[index];
}

BView* BLayout::Owner() const {
    return fOwner;
}

void BLayout::SetOwner(BView* owner) {
    // Only the pointer is stored: views added earlier are not made children of the new owner here.
    fOwner = owner;
}

bool BLayout::_Contains(const BView* view) const {
    return std::any_of(fItems.begin(), fItems.end(),
                       [view](BLayoutItem* item) { return item->fView == view; });
}

void BLayout::_Append(BView* view) {
    // The unique_ptr frees the item if push_back throws while growing; once the vector holds the
    // pointer, release hands over the ownership.
    std::unique_ptr<BLayoutItem> item(new BLayoutItem(view));
    fItems.push_back(item.get());
    item.release();
}

void BLayout::_Remove(BView* view) {
    for (auto it = fItems.begin(); it != fItems.end(); ++it) {
        if ((*it)->fView == view) {
            // Erasing drops only the pointer, so the item is deleted first. One match is enough
            // because AddView refuses a view it already has.
            delete *it;
            fItems.erase(it);
            return;
        }
    }
}

BAbstractLayout::BAbstractLayout() = default;

BAbstractLayout::~BAbstractLayout() = default;

BTwoDimensionalLayout::BTwoDimensionalLayout()
    : fLeftInset(0), fTopInset(0), fRightInset(0), fBottomInset(0) {}

BTwoDimensionalLayout::~BTwoDimensionalLayout() = default;

void BTwoDimensionalLayout::SetInsets(float left, float top, float right, float bottom) {
    fLeftInset = left;
    fTopInset = top;
    fRightInset = right;
    fBottomInset = bottom;
}

void BTwoDimensionalLayout::SetInsets(float horizontal, float vertical) {
    // For example, SetInsets(4, 2) stores left 4, top 2, right 4 and bottom 2.
    SetInsets(horizontal, vertical, horizontal, vertical);
}

void BTwoDimensionalLayout::SetInsets(float insets) {
    SetInsets(insets, insets, insets, insets);
}

void BTwoDimensionalLayout::GetInsets(float* left, float* top, float* right, float* bottom) const {
    if (left != nullptr) *left = fLeftInset;
    if (top != nullptr) *top = fTopInset;
    if (right != nullptr) *right = fRightInset;
    if (bottom != nullptr) *bottom = fBottomInset;
}

BGroupLayout::BGroupLayout(orientation orientation, float spacing)
    : fOrientation(orientation), fSpacing(spacing) {}

BGroupLayout::~BGroupLayout() = default;

orientation BGroupLayout::Orientation() const {
    return fOrientation;
}

float BGroupLayout::Spacing() const {
    return fSpacing;
}
