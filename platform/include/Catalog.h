// BCatalog: translated texts of one image, looked up by number.
#ifndef _CATALOG_H
#define _CATALOG_H

#include <SupportDefs.h>

#include <map>
#include <string>

#pragma GCC visibility push(default)

class BCatalog {
public:
    BCatalog();
    virtual ~BCatalog();

    // The translation for id, or null when the catalogue has none.
    const char* GetString(uint32 id);

    // Stand-in: how the catalogue is filled.
    void SetString(uint32 id, const char* text);
    // Reads a catkeys file; the numeric key of an entry is its id.
    status_t ReadCatkeys(const char* path);

private:
    std::map<uint32, std::string> fStrings;
};

#pragma GCC visibility pop

#endif
