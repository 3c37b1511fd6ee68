// An image that links the locale stub, as an add-on on the platform links
// liblocalestub.a: its catalogue is the one beside it.
#include <Catalog.h>
#include <LocaleRoster.h>
#include <StandIn.h>

STANDIN_APP_SIGNATURE("application/x-vnd.duoslot-cardbay");

extern "C" __attribute__((visibility("default"))) BCatalog* StubImageCatalog() {
    return BLocaleRoster::Default()->GetCatalog();
}
