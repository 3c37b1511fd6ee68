// BLayout: arranges the views of its owner. Only the order is kept here.
#ifndef _LAYOUT_H
#define _LAYOUT_H

#include <SupportDefs.h>

class BView;

#pragma GCC visibility push(default)

class BLayout {
public:
    BLayout();
    virtual ~BLayout();

    // Adds view to the layout and, as a child, to the layout's owner view.
    virtual bool AddView(BView* view);
    int32 CountItems() const;
    BView* ViewAt(int32 index) const;

    BView* Owner() const;
    void SetOwner(BView* owner);  // called by BView::SetLayout

private:
    BView* fOwner;
    BView** fViews;
    int32 fCount;
    int32 fCapacity;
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
