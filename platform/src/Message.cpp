/*
 * Holds a message as a command number and an ordered list of name and string pairs, and wraps
 * std::string in a small string class. A name may be added more than once, and lookups count its
 * matches in the order of adding. The indexed FindString does the search for the other overloads
 * and for HasString. The pointer it gives belongs to the message and must not be used after the
 * message is changed or destroyed.
 */
#include <Message.h>
#include <String.h>

#include <cstdarg>
#include <cstdio>

BMessage::BMessage() : what(0) {}

BMessage::BMessage(uint32 what) : what(what) {}

BMessage::BMessage(const BMessage& other) = default;

BMessage& BMessage::operator=(const BMessage& other) = default;

BMessage::~BMessage() = default;

status_t BMessage::AddString(const char* name, const char* string) {
    if (name == nullptr || string == nullptr) return B_BAD_VALUE;
    fStrings.emplace_back(name, string);
    return B_OK;
}

status_t BMessage::FindString(const char* name, const char** string) const {
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
    if (name == nullptr || string == nullptr) return B_BAD_VALUE;
    if (index < 0) return B_BAD_INDEX;
    bool seen = false;
    // The index counts only fields of this name: with a=x, b=y, a=z, asking for "a" at 1 lowers
    // the index to 0 at x, passes over b and finds z.
    for (const auto& field : fStrings) {
        if (field.first != name) continue;
        seen = true;
        if (index-- == 0) {
            *string = field.second.c_str();
            return B_OK;
        }
    }
    return seen ? B_BAD_INDEX : B_NAME_NOT_FOUND;
}

status_t BMessage::FindString(const char* name, BString* string) const {
    if (string == nullptr) return B_BAD_VALUE;
    const char* text = nullptr;
    status_t status = FindString(name, 0, &text);
    // On failure the caller's string keeps its former text.
    if (status == B_OK) string->SetTo(text);
    return status;
}

bool BMessage::HasString(const char* name, int32 index) const {
    const char* text = nullptr;
    return FindString(name, index, &text) == B_OK;
}

status_t BMessage::MakeEmpty() {
    // Only the strings go; what keeps its value, and IsEmpty does not look at it.
    fStrings.clear();
    return B_OK;
}

bool BMessage::IsEmpty() const {
    return fStrings.empty();
}

BString::BString() = default;

BString::BString(const char* string) : fText(string != nullptr ? string : "") {}

BString::BString(const BString& other) = default;

BString::~BString() = default;

BString& BString::operator=(const BString& other) = default;

BString& BString::operator=(const char* string) {
    return SetTo(string);
}

const char* BString::String() const {
    return fText.c_str();
}

int32 BString::Length() const {
    return static_cast<int32>(fText.size());
}

BString& BString::SetTo(const char* string) {
    fText = string != nullptr ? string : "";
    return *this;
}

BString& BString::SetToFormat(const char* format, ...) {
    if (format == nullptr) {
        fText.clear();
        return *this;
    }
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy of its own.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        fText.clear();
    } else {
        // The extra byte is for the null that vsnprintf writes: "%d" with 42 gives length 2, a
        // buffer of 3 and a final size of 2.
        fText.assign(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&fText[0], fText.size(), format, again);
        fText.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return *this;
}
