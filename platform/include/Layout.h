// BLayout: arranges the views of its owner. Only the order is kept here.
#ifndef _LAYOUT_H
#define _LAYOUT_H

#include <LayoutItem.h>
#include <SupportDefs.h>

#include <vector>

class BView;

#pragma GCC visibility push(default)

class BLayout {
public:
    BLayout();
    virtual ~BLayout();

    // Adds view to the layout and, as a child, to the layout's owner view.
    // The new item (the layout's), or null when view is null or already in
    // the layout.
    virtual BLayoutItem* AddView(BView* view);
    int32 CountItems() const;
    BLayoutItem* ItemAt(int32 index) const;

    BView* Owner() const;

private:
    friend class BView;
    void SetOwner(BView* owner);  // BView::SetLayout's, as on the platform
    bool _Contains(const BView* view) const;
    void _Append(BView* view);
    void _Remove(BView* view);

    BView* fOwner;
    std::vector<BLayoutItem*> fItems;
};

class BAbstractLayout : public BLayout {
public:
    BAbstractLayout();
    ~BAbstractLayout() override;
};

class BTwoDimensionalLayout : public BAbstractLayout {
public:
    BTwoDimensionalLayout();
    ~BTwoDimensionalLayout() override;

    // Kept as given: B_USE_DEFAULT_SPACING is not resolved to pixels, so
    // that what a view asked for can be checked.
    void SetInsets(float left, float top, float right, float bottom);
    void SetInsets(float horizontal, float vertical);
    void SetInsets(float insets);
    void GetInsets(float* left, float* top, float* right, float* bottom) const;

private:
    float fLeftInset;
    float fTopInset;
    float fRightInset;
    float fBottomInset;
};

#pragma GCC visibility pop

#endif
