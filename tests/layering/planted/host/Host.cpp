// The stand-in's own header, and not the kits.
#include <StandIn.h>
#include <View.h>

#include "host/Public.h"
#include "upper/Upper.h"
