// The leaf, one header of the host's and the kits.
#include <StandIn.h>
#include <View.h>

#include "host/Private.h"
#include "host/Public.h"
#include "leaf/Leaf.h"
#include "upper/Upper.h"
