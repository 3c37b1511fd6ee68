// BBox: a framed view with a label.
#ifndef _BOX_H
#define _BOX_H

#include <View.h>

#include <string>

#pragma GCC visibility push(default)

class BBox : public BView {
public:
    // The three default flags share no bits and combine to 0x2C000000; a caller that passes its
    // own flags replaces them all.
    BBox(const char* name, uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
         border_style border = B_FANCY_BORDER, BView* child = nullptr);
    ~BBox() override;

    void SetLabel(const char* string);
    const char* Label() const;
    border_style Border() const;

    void AttachedToWindow() override;
    void MessageReceived(BMessage* message) override;

private:
    std::string fLabel;
    // A std::string can't hold null, so this flag can tell no label from an empty one.
    bool fHasLabel;
    border_style fBorder;
};

#pragma GCC visibility pop

#endif
