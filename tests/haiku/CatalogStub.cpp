// Stands in for Haiku's liblocalestub.a in the Haiku build test:
// BLocaleRoster::GetCatalog() defined in a static archive, hidden, so that
// every image that links the archive has one of its own, with a catalogue
// of its own, and none takes another image's. Built, linked and inspected,
// never run.
#include <Catalog.h>
#include <LocaleRoster.h>

// The class is declared with default visibility; this definition is made
// local to the image that links it.
__asm__(".hidden _ZN13BLocaleRoster10GetCatalogEv");

BCatalog* BLocaleRoster::GetCatalog() {
    static BCatalog catalog;
    return &catalog;
}
