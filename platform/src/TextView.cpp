/*
 * Stores a view's text and alignment for reading back; style runs passed with the text are
 * ignored.
 */
#include <TextView.h>

BTextView::BTextView(const char* name, uint32 flags)
    : BView(name, flags), fAlignment(B_ALIGN_LEFT) {}

BTextView::~BTextView() = default;

void BTextView::SetText(const char* text, const text_run_array*) {
    fText = text != nullptr ? text : "";
}

const char* BTextView::Text() const {
    return fText.c_str();
}

void BTextView::SetAlignment(alignment align) {
    // Any other value leaves the current alignment unchanged.
    if (align == B_ALIGN_LEFT || align == B_ALIGN_RIGHT || align == B_ALIGN_CENTER)
        fAlignment = align;
}

alignment BTextView::Alignment() const {
    return fAlignment;
}
