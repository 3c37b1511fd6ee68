/*
 * Pairs a message with a target handler and looper, and posts the message there when invoked.
 * SetTarget works out the looper from the handler, and Invoke uses that stored pair after checking
 * that the handler still belongs to the looper. Controls are views that carry such a pair, and a
 * button's click runs Invoke through standin::UserAction.
 */
#include <Button.h>
#include <Control.h>
#include <Invoker.h>
#include <Looper.h>
#include <Message.h>

#include <StandIn.h>

BInvoker::BInvoker() : fMessage(nullptr), fHandler(nullptr), fLooper(nullptr) {}

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message), fHandler(nullptr), fLooper(nullptr) {
    SetTarget(handler, looper);
}

BInvoker::~BInvoker() {
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message) {
    // Setting the message already held changes nothing; without this test it would be deleted and
    // then kept as a dangling pointer.
    if (message != fMessage) {
        delete fMessage;
        fMessage = message;
    }
    return B_OK;
}

BMessage* BInvoker::Message() const {
    return fMessage;
}

uint32 BInvoker::Command() const {
    return fMessage != nullptr ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
    // The old target is cleared first, so a failed call leaves the invoker with no target rather
    // than the former one.
    fHandler = nullptr;
    fLooper = nullptr;
    if (handler == nullptr && looper == nullptr) return B_BAD_VALUE;
    BLooper* target = const_cast<BLooper*>(looper);
    if (handler != nullptr) {
        BLooper* own = handler->Looper();
        // The handler must already belong to a looper, and to the given one when both are passed.
        if (own == nullptr || (target != nullptr && own != target)) return B_MISMATCHED_VALUES;
        target = own;
    }
    fLooper = target;
    fHandler = const_cast<BHandler*>(handler);
    return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const {
    if (looper != nullptr) *looper = fLooper;
    return fHandler;
}

bool BInvoker::IsTargetLocal() const {
    return fLooper != nullptr;
}

status_t BInvoker::Invoke(BMessage* message) {
    // A message passed in is sent instead of the stored one and stays the caller's, since
    // PostMessage queues a copy.
    BMessage* source = message != nullptr ? message : fMessage;
    if (source == nullptr) return B_BAD_VALUE;
    if (fLooper == nullptr) return B_BAD_PORT_ID;
    // The send itself succeeds; the looper drops what is for a handler no
    // longer its own (the messages queued before it left went with it).
    if (fHandler != nullptr && fHandler->Looper() != fLooper) return B_OK;
    return fLooper->PostMessage(source, fHandler);
}

BControl::BControl(const char* name, const char* label, BMessage* message, uint32 flags)
    : BView(name, flags), BInvoker(message, nullptr), fLabel(label != nullptr ? label : "") {}

BControl::~BControl() = default;

void BControl::SetLabel(const char* string) {
    fLabel = string != nullptr ? string : "";
}

const char* BControl::Label() const {
    return fLabel.c_str();
}

BButton::BButton(const char* name, const char* label, BMessage* message, uint32 flags)
    : BControl(name, label, message, flags) {}

BButton::~BButton() = default;

void BButton::Click() {
    standin::UserAction(this, this, [this] { Invoke(); });
}
