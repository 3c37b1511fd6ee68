// BCatalog: the translated texts of one image, looked up by number.
#ifndef _CATALOG_H
#define _CATALOG_H

#include <SupportDefs.h>

#include <map>
#include <string>
#include <vector>

namespace catalogs {
struct CatalogArchive;
}

#pragma GCC visibility push(default)

class BCatalog {
public:
    BCatalog();
    virtual ~BCatalog();
    BCatalog(const BCatalog&) = delete;
    BCatalog& operator=(const BCatalog&) = delete;

    // The translation for id from the first catalogue of the chain that
    // holds a non-empty one; "" when none does or none was loaded. Never
    // null.
    const char* GetString(uint32 id);

    // B_OK when a catalogue file was loaded, B_NO_INIT when none was found.
    status_t InitCheck() const;
    // The entries of the first catalogue of the chain, those keyed by text
    // included.
    int32 CountItems() const;

private:
    friend class BLocaleRoster;
    // Appends the next catalogue of the chain: the platform's chain of
    // catalogue data, "pt_BR" then "pt", asked in turn for a text.
    void _Chain(catalogs::CatalogArchive* archive);

    struct Loaded {
        int32 count = 0;  // every entry of the file, those keyed by text included
        // The entries keyed by number, which GetString(uint32) can find.
        std::map<uint32, std::string> numbered;
    };
    std::vector<Loaded> fChain;
};

#pragma GCC visibility pop

#endif
