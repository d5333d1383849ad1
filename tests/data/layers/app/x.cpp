#include "app/x.h"
#include "plx/qt/surface.h"
#include "network/wrong.h"
#include "fsm/relative.h"
