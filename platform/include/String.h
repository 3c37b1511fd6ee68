// BString: an owned, growable text.
#ifndef _B_STRING_H
#define _B_STRING_H

#include <SupportDefs.h>

#include <string>

#pragma GCC visibility push(default)

class BString {
public:
    BString();
    // Not explicit, so a plain C string can be passed where a BString is expected.
    BString(const char* string);
    BString(const BString& other);
    ~BString();
    BString& operator=(const BString& other);
    BString& operator=(const char* string);

    const char* String() const;
    int32 Length() const;
    BString& SetTo(const char* string);
    // The hidden this counts as argument 1, so the format is argument 2 and the checked values
    // start at 3.
    BString& SetToFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::string fText;
};

#pragma GCC visibility pop

#endif
