#include "plx/graph.h"
#include "math/math.h"
