#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/document/private_folder.h"

// "-" for a file the program reads (the network, --leader, --member, --replay) stands for the standard input,
// and for --save-run (and --trace) for the standard output, as in most tools.

// Run first in main, before anything opens a file: a standard stream the program was started without (`<&-`)
// is given /dev/null, so that no file the program opens later takes its number and is taken for it. A closed
// standard input is remembered, so that reading "-" says so instead of reading another file.
void ClaimStandardStreams();

// The most the standard input may hold for a network or a state machine: the most a run file carries of one
// input, and the most the state-machine reader takes in.
std::size_t StandardInputLimit();

// Reads the standard input to its end in steps, at most `limit` bytes: more is refused with a message rather
// than read on. Waiting for input ends as soon as `stop` says so (a stop signal). False with `error` saying
// why ("the standard input holds more than ...", a read error, stopped).
bool ReadStandardInput(std::size_t limit, std::string& bytes, std::string& error,
                       const std::function<bool()>& stop = {});

// For an output that goes to the standard output whole at the end (--save-run -): keeps the standard output
// for it and sends everything else written there meanwhile (what scripts print) to the standard error
// stream, so nothing lands in the middle of it. Before the interpreter starts.
void ReserveStandardOutput();

// Writes all of `bytes` to the standard output (the one kept by ReserveStandardOutput, if it was called);
// false with `error` (strerror text) when it cannot.
bool WriteStandardOutput(const std::string& bytes, std::string& error);

// An input given as "-": the bytes of the standard input in a file of a private folder, which the run then
// reads like any file it was given (and its run file records them, as any input). The folder goes with the
// object, or with the end at once.
class CStandardInputFile {
public:
    // Reads the standard input (StandardInputLimit) into a file named `name` ("standard-input.stm"). False
    // with `error` saying why.
    bool Take(const std::string& name, std::string& error, const std::function<bool()>& stop = {});
    // The file's path; empty before Take succeeded.
    const std::string& Path() const { return m_path; }

private:
    CPrivateFolder m_folder;
    std::string m_path;
};
