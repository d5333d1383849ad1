#include "app/document/output_hold.h"

std::timed_mutex& OutputsLock() {
    static std::timed_mutex lock;
    return lock;
}
