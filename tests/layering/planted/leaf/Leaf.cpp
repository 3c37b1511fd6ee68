// Beside its own files and the system's, the leaf may include nothing.
#include <View.h>

#include <vector>

#include "../../outside.h"
#include "../upper/Upper.h"
#include "Leaf.h"
#include "leaf/Leaf.h"
#include "upper/Upper.h"

// Brackets, a ';' and a line that goes on: none of them moves a line.
#define PLANTED_TABLE(a, b) \
    int a[2][3];            \
    int b;

#include <StandIn.h>
