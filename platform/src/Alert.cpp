/*
 * Collects an alert's title, text and buttons at construction, then turns them into one record
 * when the alert is shown and passes that record on.
 */
#include <Alert.h>

#include <StandIn.h>
#include <TextView.h>

#include "StandInPrivate.h"

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
               const char* button3, button_width width, alert_type type)
    : fTitle(title != nullptr ? title : ""),
      fTextView(new BTextView("_tv_")),
      fButtonCount(0),
      fWidth(width),
      fType(type) {
    fTextView->SetText(text);
    for (const char* label : {button1, button2, button3}) {
        // Null labels leave no gap: "A", null, "B" fills slots 0 and 1 and makes the count 2.
        if (label != nullptr) fButtons[fButtonCount++] = label;
    }
}

BAlert::~BAlert() {
    delete fTextView;
}

BTextView* BAlert::TextView() const {
    return fTextView;
}

int32 BAlert::Go() {
    // A local copy of everything, because neither the members nor the text view can be read once
    // the alert is deleted.
    standin::SeenAlert seen;
    seen.title = fTitle;
    seen.text = fTextView->Text();
    seen.textAlignment = fTextView->Alignment();
    seen.buttons.assign(fButtons, fButtons + fButtonCount);
    seen.width = fWidth;
    seen.type = fType;
    // Go() deletes the alert on the platform too; the caller never does.
    delete this;
    // Uses only the local record, as this is already gone.
    standin::NoteAlert(std::move(seen));
    return 0;
}
