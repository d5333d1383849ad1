#include "math/math.h"
#include "fsm/state.h"
#include <vector>
