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
    fHandler = const_cast<BHandler*>(handler);
    fLooper = const_cast<BLooper*>(looper);
    return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const {
    if (looper != nullptr) {
        *looper =
            fLooper != nullptr ? fLooper : (fHandler != nullptr ? fHandler->Looper() : nullptr);
    }
    return fHandler != nullptr ? fHandler : fLooper;
}

bool BInvoker::IsTargetLocal() const {
    return true;
}

status_t BInvoker::Invoke(BMessage* message) {
    BMessage* source = message != nullptr ? message : fMessage;
    if (source == nullptr) return B_BAD_VALUE;
    BLooper* looper = nullptr;
    BHandler* handler = Target(&looper);
    if (handler == nullptr) return B_BAD_VALUE;
    if (looper != nullptr)
        return looper->PostMessage(source, handler == looper ? nullptr : handler);
    // A target outside any looper has no queue: it gets the message now.
    BMessage copy(*source);
    handler->MessageReceived(&copy);
    return B_OK;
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
