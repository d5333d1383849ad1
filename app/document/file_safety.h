#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Paths are kept as the bytes the user gave: a file name that is not valid UTF-8 never passes through a
// QString, which would replace its odd bytes.

// `path` made absolute against the working directory of now, so that a script's os.chdir later moves
// nothing. Empty stays empty.
std::string AbsolutePath(const std::string& path);

// Why `path` cannot be read as an input file, or empty when it is a regular file the program can hold: a
// folder, a FIFO, a device or a socket is refused before anything opens it (opening a FIFO would wait for a
// writer, a device would read without end), as is a file larger than this computer's memory.
std::string InputFileProblem(const std::string& path);

// Whether the two paths name the same file: the same device and inode when both exist (links followed, so a
// symbolic or hard link to a file is that file), otherwise the same path once made absolute and normal.
bool SameFile(const std::string& first, const std::string& second);

// A file given by role and path, e.g. {"trace", "out.csv"}.
using NamedFile = std::pair<std::string, std::string>;

// The first output that is the same file as an input or as another output, as a message naming both; empty
// when there is none. Empty paths are skipped.
std::string FindOutputClash(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// An output written whole or not at all: the bytes go to a temporary file in the same folder, which takes the
// output's name only on Commit, so a run that fails or is killed never leaves half a file where a complete
// one was.
class CAtomicFile {
public:
    CAtomicFile() = default;
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;
    ~CAtomicFile();  // discards what was not committed

    // False with `error` (strerror text) when the temporary file cannot be made.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    std::FILE* Stream() const { return m_file; }
    const std::string& GetPath() const { return m_path; }
    // Flushes, closes and renames the temporary file onto the output. False with `error` when any of it
    // failed; the output is then left as it was.
    bool Commit(std::string& error);
    void Discard();

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_temporary;
};

// Locks on the outputs of a run, held until it ends, so two runs never write the same file (by its name or
// through a link to it). A lock is no file: nothing is made beside the output, and a lock never outlives its
// process, whatever ends it. Runs meet at a lock only within one network namespace of one computer.
class COutputLocks {
public:
    COutputLocks() = default;
    COutputLocks(const COutputLocks&) = delete;
    COutputLocks& operator=(const COutputLocks&) = delete;
    ~COutputLocks();

    // False with a message naming the file when another process holds it or it cannot be locked. A
    // `streamed` output (written in place as it goes: the trace) may also be a pipe or a device, which is
    // not locked; any other output must be a regular file or none.
    bool Lock(const std::string& role, const std::string& path, bool streamed, std::string& error);

private:
    std::vector<int> m_held;  // the descriptors that hold the locks
};
