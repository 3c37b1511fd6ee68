// What the stand-in kits let a test see and do beyond the Be API: the
// alerts a person would have seen, messages nobody handled, and ways to wait
// for a looper's thread.
#ifndef _STAND_IN_H
#define _STAND_IN_H

#include <Alert.h>
#include <InterfaceDefs.h>
#include <SupportDefs.h>

#include <functional>
#include <string>
#include <vector>

class BInvoker;
class BLooper;
class BView;

#pragma GCC visibility push(default)

namespace standin {

struct SeenAlert {
    std::string title;
    std::string text;                  // as the text view shows it, byte for byte
    alignment textAlignment;           // the text view's, B_ALIGN_LEFT unless set
    std::vector<std::string> buttons;  // only the buttons given (non-null)
    button_width width;
    alert_type type;
};

// Every alert shown by Go() so far, in order (thread-safe).
std::vector<SeenAlert> Alerts();
void ClearAlerts();
// Called from Go() on the thread that shows the alert, after it has been
// recorded; an empty function removes the listener.
void SetAlertListener(std::function<void(const SeenAlert&)> listener);

// A message that reached BHandler::MessageReceived, i.e. that no class
// along the way handled.
struct SeenMessage {
    uint32 what;
    std::string handler;  // the handler's name, "" for none
};
std::vector<SeenMessage> UnhandledMessages();
void ClearUnhandledMessages();

// Waits until looper has handled every message queued before this call.
// Returns at once on the looper's own thread and for a looper not running.
// A caller holding the looper's lock gives it up while it waits.
void Sync(BLooper* looper);
// Runs fn on the looper's thread, with the looper locked, and waits for it
// to finish. On the looper's own thread, or for a looper not running, fn
// runs at once on the caller's thread.
void RunOn(BLooper* looper, std::function<void()> fn);
// True when called on looper's thread.
bool OnThread(const BLooper* looper);

// What a user's input to view does: runs action on the view's window thread
// (or at once when the view is in no running window), then, when called
// from another thread, waits until the target of invoker (may be null) has
// handled what action sent. BButton::Click and PopASL::Choose use it.
void UserAction(BView* view, const BInvoker* invoker, const std::function<void()>& action);

// An image's signature, "application/x-vnd.example". On the platform it is
// the image's BEOS:APP_SIG resource, from which the locale kit names the
// folder of the image's catalogues. The stand-in can't read resources, so
// an image built against it states its signature once, at namespace scope
// in one of its sources: STANDIN_APP_SIGNATURE("application/x-vnd.example");
// which puts it in an ELF note (owner "BEOS:APP_SIG", type 'MIMS', the
// NUL-terminated signature) that the stand-in reads from the loaded image.
constexpr uint32 kSignatureNoteType = 0x4D494D53;  // 'MIMS'

}  // namespace standin

#define STANDIN_APP_SIGNATURE(signature)                                                         \
    __attribute__((section(".note.standin.app_signature"), used,                                 \
                   aligned(4))) static const struct {                                            \
        uint32 nameSize, descriptionSize, type;                                                  \
        char name[16];                                                                           \
        char description[(sizeof(signature) + 3) & ~size_t(3)];                                  \
    } standinAppSignature = {13, sizeof(signature), standin::kSignatureNoteType, "BEOS:APP_SIG", \
                             signature}

#pragma GCC visibility pop

#endif
