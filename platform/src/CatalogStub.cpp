// What the platform's liblocalestub.a links into an image: a GetCatalog of
// the image's own with a static catalogue of the image's own, which the
// roster loads for the image that holds it. The definition is hidden, so an
// image that links this statically keeps the symbol to itself and its calls
// never reach another image's GetCatalog (the class itself is declared with
// default visibility).
#include <Catalog.h>
#include <LocaleRoster.h>

__asm__(".hidden _ZN13BLocaleRoster10GetCatalogEv");

namespace {

int32 catalogInitStatus = -1;  // INIT_ONCE_UNINITIALIZED

}  // namespace

BCatalog* BLocaleRoster::GetCatalog() {
    static BCatalog catalog;
    return _GetCatalog(&catalog, &catalogInitStatus);
}
