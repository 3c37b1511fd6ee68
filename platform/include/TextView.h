// BTextView: a view of styled, editable text. Stand-in: it holds the text
// and its alignment, which is all an alert's text view is asked for; no
// drawing, editing or styles.
#ifndef _TEXTVIEW_H
#define _TEXTVIEW_H

#include <View.h>

#include <string>

struct text_run_array;

#pragma GCC visibility push(default)

class BTextView : public BView {
public:
    explicit BTextView(const char* name, uint32 flags = B_WILL_DRAW | B_PULSE_NEEDED);
    ~BTextView() override;

    // The runs (styles) are not kept.
    void SetText(const char* text, const text_run_array* runs = nullptr);
    const char* Text() const;

    // B_ALIGN_LEFT at first. As on the platform, anything but left, right
    // and centre leaves the alignment as it was.
    void SetAlignment(alignment align);
    alignment Alignment() const;

private:
    std::string fText;
    alignment fAlignment;
};

#pragma GCC visibility pop

#endif
