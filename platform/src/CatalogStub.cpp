// What the platform's liblocalestub.a links into an image: a GetCatalog of
// the image's own with a static catalogue of the image's own, which the
// roster loads for the image that holds it. An image links this statically
// and keeps the symbol to itself (a version script, or --exclude-libs), so
// that its calls never reach the host's GetCatalog.
#include <Catalog.h>
#include <LocaleRoster.h>

namespace {

int32 catalogInitStatus = -1;  // INIT_ONCE_UNINITIALIZED

}  // namespace

BCatalog* BLocaleRoster::GetCatalog() {
    static BCatalog catalog;
    return _GetCatalog(&catalog, &catalogInitStatus);
}
