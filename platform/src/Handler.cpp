/*
 * Keeps a handler's name and the looper it belongs to, and breaks that tie when the handler dies.
 */
#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include "LooperPrivate.h"
#include "StandInPrivate.h"

BHandler::BHandler(const char* name)
    : fName(name != nullptr ? name : ""), fHasName(name != nullptr), fLooper(nullptr) {}

BHandler::~BHandler() {
    BLooper* looper = fLooper.load();
    // A looper is a handler too; if it is its own looper, its BLooper part is already destroyed
    // here and must not be called.
    if (looper != nullptr && looper != this) LooperInternals::Forget(looper, this);
}

void BHandler::MessageReceived(BMessage* message) {
    if (message != nullptr) standin::NoteUnhandled(message->what, fName);
}

BLooper* BHandler::Looper() const {
    return fLooper.load();
}

void BHandler::SetLooper(BLooper* looper) {
    fLooper = looper;
}

const char* BHandler::Name() const {
    // Null when no name was given, which differs from an empty name.
    return fHasName ? fName.c_str() : nullptr;
}
