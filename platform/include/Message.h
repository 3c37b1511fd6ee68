// BMessage: a code and named fields. Only string fields are used here.
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <SupportDefs.h>

#include <string>
#include <utility>
#include <vector>

class BString;

#pragma GCC visibility push(default)

class BMessage {
public:
    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    status_t AddString(const char* name, const char* string);
    // The text stays the message's own: the pointer is good only while the message lives
    // unchanged.
    status_t FindString(const char* name, const char** string) const;
    // The index counts only fields of this name, from 0: with "Name" added twice, 1 finds the
    // second.
    status_t FindString(const char* name, int32 index, const char** string) const;
    status_t FindString(const char* name, BString* string) const;
    bool HasString(const char* name, int32 index = 0) const;
    status_t MakeEmpty();
    bool IsEmpty() const;

    uint32 what;

private:
    // A list, not a map, so that one name can occur more than once.
    std::vector<std::pair<std::string, std::string>> fStrings;
};

#pragma GCC visibility pop

#endif
