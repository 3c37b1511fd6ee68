// BAlert: a modal message with up to three buttons.
//
// Stand-in: Go() records what the user would have seen (the text as its
// text view holds it, with the view's alignment) and returns at once, as if
// the first button had been pressed.
#ifndef _ALERT_H
#define _ALERT_H

#include <SupportDefs.h>

#include <string>

class BTextView;

enum button_width { B_WIDTH_AS_USUAL, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL };

enum alert_type { B_EMPTY_ALERT = 0, B_INFO_ALERT, B_IDEA_ALERT, B_WARNING_ALERT, B_STOP_ALERT };

#pragma GCC visibility push(default)

class BAlert {
public:
    BAlert(const char* title, const char* text, const char* button1, const char* button2 = nullptr,
           const char* button3 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    virtual ~BAlert();

    // Shows the alert and deletes it; the index of the button pressed.
    int32 Go();

    // The view that shows the text, as given to the constructor; the alert
    // owns it.
    BTextView* TextView() const;

private:
    std::string fTitle;
    BTextView* fTextView;
    std::string fButtons[3];
    int32 fButtonCount;
    button_width fWidth;
    alert_type fType;
};

#pragma GCC visibility pop

#endif
