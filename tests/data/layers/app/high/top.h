#include "app/low/back.h"
