#include "app/x.h"
