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

// Why `path` cannot be looked at, worded for a message ("no such file", "permission denied: ...", "name too
// long", ...), or empty when it can: the real cause, so an unreadable folder is never reported as a missing
// file.
std::string PathProblem(const std::string& path);

// Why `path` cannot be read as an input file, or empty when it is a regular file the program can hold: a
// folder, a FIFO, a device or a socket is refused before anything opens it (opening a FIFO would wait for a
// writer, a device would read without end), as is a file larger than this computer's memory.
std::string InputFileProblem(const std::string& path);

// Whether the two paths name the same file: the same device and inode when both exist (links followed, so a
// symbolic or hard link to a file is that file), otherwise the same path once made absolute and normal.
bool SameFile(const std::string& first, const std::string& second);

// Where a write that replaces `path` puts its new file: the path itself, or, when it is a symbolic link, the
// file the link leads to, so that the link stays a link and its target gets the new text.
std::string ReplacementTarget(const std::string& path);

// A new, empty file beside `target` (same folder, so that a rename onto `target` is a rename and never a
// copy) under a hidden name of its own, created exclusively, never through an existing name or link. Its
// mode is `mode` (a negative one: what a newly created file would get). The descriptor, or -1 with errno
// set; `temporary` gets its path.
int CreateTemporaryBeside(const std::string& target, std::string& temporary, int mode = -1);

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

    // False with `error` (strerror text) when the temporary file cannot be made. An output that is a
    // symbolic link is replaced at the link's target.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    std::FILE* Stream() const { return m_file; }
    const std::string& GetPath() const { return m_path; }
    // Flushes, syncs, closes and renames the temporary file onto the output. False with `error` when any of
    // it failed (a full disk among them); the output is then left as it was.
    bool Commit(std::string& error);
    void Discard();
    // Renames what was written so far onto the output, without flushing the stream; for a program that
    // must end at once (only async-signal-safe calls). False when there was nothing to rename.
    bool PublishNow();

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
