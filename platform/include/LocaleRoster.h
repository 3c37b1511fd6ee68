// BLocaleRoster: the process's view of the localisation kit.
#ifndef _LOCALE_ROSTER_H
#define _LOCALE_ROSTER_H

#include <SupportDefs.h>

class BCatalog;

#pragma GCC visibility push(default)

class BLocaleRoster {
public:
    static BLocaleRoster* Default();

    // The catalogue of the calling image, or null when it has none.
    BCatalog* GetCatalog();

    // Stand-in: installs the catalogue that GetCatalog hands out (null for
    // none), and counts how often it was asked for.
    void SetCatalog(BCatalog* catalog);
    int32 CatalogRequests() const;

private:
    BLocaleRoster();
};

#pragma GCC visibility pop

#endif
