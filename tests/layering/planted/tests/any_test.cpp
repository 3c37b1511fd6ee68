// A test may include anything.
#include <StandIn.h>
#include <View.h>

#include "host/Private.h"
#include "leaf/nested/Deep.h"
