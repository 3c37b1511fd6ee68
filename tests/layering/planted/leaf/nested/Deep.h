// A relative path within the leaf is its own; out of it, it is not.
#include "../../host/Private.h"
#include "../Leaf.h"
