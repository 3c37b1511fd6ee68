// The module's signature where the stand-in kits read it. On the platform
// the signature is the module's resource (resources/Duoslot.rdef), and the
// locale kit names the folder of the module's catalogues after it; a build
// against the stand-in has no resources, so it carries the same signature
// in an ELF note.
#include <StandIn.h>

STANDIN_APP_SIGNATURE(DUOSLOT_APP_SIGNATURE);
