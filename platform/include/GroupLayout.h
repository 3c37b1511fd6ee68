// BGroupLayout: views in a row or a column.
#ifndef _GROUP_LAYOUT_H
#define _GROUP_LAYOUT_H

#include <InterfaceDefs.h>
#include <TwoDimensionalLayout.h>

#pragma GCC visibility push(default)

class BGroupLayout : public BTwoDimensionalLayout {
public:
    // When left out, spacing is the marker -1002, not a width; a float holds that value exactly,
    // so comparing it with the constant works.
    explicit BGroupLayout(orientation orientation, float spacing = B_USE_DEFAULT_SPACING);
    ~BGroupLayout() override;

    orientation Orientation() const;
    float Spacing() const;

private:
    orientation fOrientation;
    float fSpacing;
};

#pragma GCC visibility pop

#endif
