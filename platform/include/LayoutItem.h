// BLayoutItem: one place in a layout. Stand-in: every item holds a view.
#ifndef _LAYOUT_ITEM_H
#define _LAYOUT_ITEM_H

#include <SupportDefs.h>

class BLayout;
class BView;

#pragma GCC visibility push(default)

class BLayoutItem {
public:
    virtual ~BLayoutItem();

    // The view in this place.
    virtual BView* View();

private:
    friend class BLayout;
    explicit BLayoutItem(BView* view);
    BLayoutItem(const BLayoutItem&) = delete;
    BLayoutItem& operator=(const BLayoutItem&) = delete;

    BView* fView;
};

#pragma GCC visibility pop

#endif
