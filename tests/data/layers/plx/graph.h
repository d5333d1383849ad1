#include "plx/qt/surface.h"
