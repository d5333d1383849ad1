#pragma once

#include <string>

// A folder of the program's own under the temporary folder ($TMPDIR, else /tmp), removed with everything in
// it when the object goes, and by RemovePrivateFolders when the program has to end at once. Its name carries
// the process id ("trellwick-PID-XXXXXX"), so that a folder left by a process that was killed outright
// (SIGKILL, a crash) is known as stale: making a private folder first removes those of processes of this
// user that are gone.
class CPrivateFolder {
public:
    CPrivateFolder();
    ~CPrivateFolder();
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    // The folder's absolute path; empty when it could not be made.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Removes every private folder still alive in this process. For the end at once (the second signal), which
// runs no destructor; any thread.
void RemovePrivateFolders();

// Removes the private folders in `temporary` of processes that no longer run. Returns how many went.
int RemoveStalePrivateFolders(const std::string& temporary);

// The folder private folders are made in.
std::string TemporaryFolder();
