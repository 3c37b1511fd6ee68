// BCatalog: the translated texts of one image, looked up by number.
#ifndef _CATALOG_H
#define _CATALOG_H

#include <SupportDefs.h>

#include <map>
#include <string>

namespace standin {
struct CatalogArchive;
}

#pragma GCC visibility push(default)

class BCatalog {
public:
    BCatalog();
    virtual ~BCatalog();
    BCatalog(const BCatalog&) = delete;
    BCatalog& operator=(const BCatalog&) = delete;

    // The translation for id; "" when the catalogue has none for it, holds
    // an empty one, or was never loaded. Never null.
    const char* GetString(uint32 id);

    // B_OK when a catalogue file was loaded, B_NO_INIT when none was found.
    status_t InitCheck() const;
    // The entries of the loaded file, those keyed by text included.
    int32 CountItems() const;

private:
    friend class BLocaleRoster;
    void _SetTo(standin::CatalogArchive* archive);

    bool fLoaded = false;
    int32 fCount = 0;
    // The entries keyed by number, which GetString(uint32) can find.
    std::map<uint32, std::string> fNumbered;
};

#pragma GCC visibility pop

#endif
