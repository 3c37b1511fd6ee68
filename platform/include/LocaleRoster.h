// BLocaleRoster: the process's view of the localisation kit.
#ifndef _LOCALE_ROSTER_H
#define _LOCALE_ROSTER_H

#include <SupportDefs.h>

class BCatalog;

#pragma GCC visibility push(default)

class BLocaleRoster {
public:
    static BLocaleRoster* Default();

    // The catalogue of the calling image, never null: an image with no
    // catalogue for the user's language gets an empty one. Loaded once per
    // image, on the first call, as the platform loads it (see Locale.cpp).
    BCatalog* GetCatalog();

    // Stand-in: how often an image asked for its catalogue.
    int32 CatalogRequests() const;

private:
    BLocaleRoster();

    // The platform's GetCatalog is linked into each image from
    // liblocalestub.a and hands its own static catalogue to this: it loads
    // the catalogue of the image that holds *catalog, once, guarded by
    // *catalogInitStatus (INIT_ONCE_UNINITIALIZED, -1, at first).
    static BCatalog* _GetCatalog(BCatalog* catalog, int32* catalogInitStatus);
};

#pragma GCC visibility pop

#endif
