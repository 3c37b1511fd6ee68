// BGroupView: a view whose layout is a BGroupLayout.
#ifndef _GROUP_VIEW_H
#define _GROUP_VIEW_H

#include <GroupLayout.h>
#include <View.h>

#pragma GCC visibility push(default)

class BGroupView : public BView {
public:
    explicit BGroupView(orientation orientation = B_HORIZONTAL,
                        float spacing = B_USE_DEFAULT_SPACING);
    ~BGroupView() override;

    // SetLayout deletes the layout it replaces, so a pointer kept from here must not be used after
    // such a call.
    BGroupLayout* GroupLayout() const;
};

#pragma GCC visibility pop

#endif
