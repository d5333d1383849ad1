#include "app/high/top.h"
#include "fsm/state.h"
