#include "../network/wrong.h"
#include "state_local.h"
