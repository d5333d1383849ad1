#pragma once

#include <mutex>

// The lock every output of a run is written under (trace rows, run-input folders, snapshots): a program that
// must end at once, on a second stop signal, takes it before its last write, so it never writes into a file
// that is being written, nor removes a folder while a file goes into it.
std::timed_mutex& OutputsLock();

// Holds the outputs' lock for as long as the result lives.
inline std::unique_lock<std::timed_mutex> HoldOutputs() {
    return std::unique_lock<std::timed_mutex>(OutputsLock());
}
